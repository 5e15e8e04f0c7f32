// Progress must never go back, also where whole-percent truncation makes a section's share
// round to nothing: a tiny section in front of a huge one, empty sections, a package whose
// sections are all empty, a skipped section of length 0.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <unistd.h>

#include "device/DeviceTransport.h"
#include "engine/host/Threads.h"
#include "sim/Simulator.h"
#include "tests/support/EventRecorder.h"
#include "tests/support/files/PackageBuilder.h"
#include "tests/support/files/PatternBytes.h"
#include "tests/support/files/ScratchFolder.h"
#include "tests/support/files/TestNames.h"

namespace velora::test {
namespace {

constexpr std::uint32_t PRODUCT = 0xAABB0011;

struct ProgressCase {
  const char* name;
  std::vector<PackageSection> sections;
  // A section may declare more data than the file holds (the last one).
  std::uint32_t declaredLastLength;  // 0: as the data says
  UpgradeMsgType expectedFinal;
};

std::vector<ProgressCase> Cases() {
  return {
      // The huge section is erased and skipped, so its data may be absent (a written section
      // whose data is cut short is refused before the device is opened).
      {"tiny section before a huge one",
       {{0x1000, 1, PatternBytes(1, 1), {}}, {0x10000, 3, PatternBytes(64, 2), {}}},
       0x00F00000,
       UPGRADE_MSG_OK},
      {"tiny sections around a large one",
       {{0x1000, 1, PatternBytes(3, 1), {}},
        {0x100000, 1, PatternBytes(600000, 2), {}},
        {0x2000, 2, PatternBytes(2, 3), {}},
        {0x3000, 3, PatternBytes(1, 4), {}}},
       0,
       UPGRADE_MSG_OK},
      {"every section empty",
       {{0x1000, 1, {}, {}}, {0x2000, 2, {}, {}}, {0x3000, 3, {}, {}}},
       0,
       UPGRADE_MSG_OK},
      {"empty skipped section between written ones",
       {{0x1000, 1, PatternBytes(5000, 1), {}},
        {0x9000, 3, {}, {}},
        {0xA000, 2, PatternBytes(3000, 2), {}}},
       0,
       UPGRADE_MSG_OK},
  };
}

void PrintTo(const ProgressCase& c, std::ostream* out) {
  *out << c.name;
}

class ProgressOrder : public ::testing::TestWithParam<ProgressCase> {
 protected:
  void SetUp() override {
    host::SetSleepReplacement([](std::uint32_t) {});
    sim::ForgetAllDevices();
  }
  void TearDown() override {
    host::SetSleepReplacement(nullptr);
    sim::ForgetAllDevices();
  }
  const ScratchFolder m_scratch{"velora-progress"};
};

TEST_P(ProgressOrder, NeverGoesBackAndEndsWithOneFinalEvent) {
  const ProgressCase& c = GetParam();
  std::vector<PackageSection> sections = c.sections;
  if (c.declaredLastLength != 0) sections.back().length = c.declaredLastLength;
  const std::filesystem::path package =
      m_scratch.Write("package.bin", BuildPackage(PRODUCT, sections));
  const std::wstring device = L"sim:block1=1,block2=1,info1=progress order";
  EventRecorder recorder(package, sim::FindDevice(device));
  ASSERT_TRUE(RunOnThisThread(device, package, recorder));

  const auto events = recorder.Events();
  std::string progress;  // the first values, where the faults show
  int shown = 0;
  for (const auto& event : events) {
    if (event.type == UPGRADE_MSG_PROGRESS && shown++ < 24) {
      progress += std::to_string(event.value) + " ";
    }
  }
  EXPECT_EQ(CheckEventRules(events), "") << "progress: " << progress;
  EXPECT_EQ(EventName(events.back().type), EventName(c.expectedFinal));
  EXPECT_EQ(recorder.Snapshot().registeredDevices, 0u);
  EXPECT_FALSE(recorder.Snapshot().packageOpen);
}

INSTANTIATE_TEST_SUITE_P(Packages, ProgressOrder, ::testing::ValuesIn(Cases()), NameOfCase());

}  // namespace
}  // namespace velora::test
