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
#include "tests/reliability/support/PackageWriter.h"
#include "tests/reliability/support/RunRecorder.h"

namespace velora::testing {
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
       0x00F00000, UPGRADE_MSG_OK},
      {"tiny sections around a large one",
       {{0x1000, 1, PatternBytes(3, 1), {}},
        {0x100000, 1, PatternBytes(600000, 2), {}},
        {0x2000, 2, PatternBytes(2, 3), {}},
        {0x3000, 3, PatternBytes(1, 4), {}}},
       0, UPGRADE_MSG_OK},
      {"every section empty",
       {{0x1000, 1, {}, {}}, {0x2000, 2, {}, {}}, {0x3000, 3, {}, {}}}, 0, UPGRADE_MSG_OK},
      {"empty skipped section between written ones",
       {{0x1000, 1, PatternBytes(5000, 1), {}},
        {0x9000, 3, {}, {}},
        {0xA000, 2, PatternBytes(3000, 2), {}}},
       0, UPGRADE_MSG_OK},
  };
}

void PrintTo(const ProgressCase& c, std::ostream* out) { *out << c.name; }

class ProgressOrder : public ::testing::TestWithParam<ProgressCase> {
 protected:
  void SetUp() override {
    host::SetSleepReplacement([](std::uint32_t) {});
    sim::ForgetAllDevices();
    m_package = std::filesystem::temp_directory_path() /
                ("velora-progress-" + std::to_string(::getpid()) + "-" +
                 std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".bin");
  }
  void TearDown() override {
    host::SetSleepReplacement(nullptr);
    sim::ForgetAllDevices();
    std::error_code ignored;
    std::filesystem::remove(m_package, ignored);
  }
  std::filesystem::path m_package;
};

TEST_P(ProgressOrder, NeverGoesBackAndEndsWithOneFinalEvent) {
  const ProgressCase& c = GetParam();
  std::vector<std::uint8_t> bytes = BuildPackage(PRODUCT, c.sections);
  if (c.declaredLastLength != 0) {
    // Patch the last section header's length field (8 bytes into the header).
    const std::size_t lastData = c.sections.back().data.size();
    const std::size_t lengthAt = bytes.size() - lastData - 32 + 8;
    for (int i = 0; i < 4; ++i) {
      bytes[lengthAt + i] = static_cast<std::uint8_t>(c.declaredLastLength >> (8 * i));
    }
  }
  ASSERT_TRUE(WriteFile(m_package, bytes));
  const std::wstring device = L"sim:block1=1,block2=1,info1=progress order";
  RunRecorder recorder(m_package, sim::FindDevice(device));
  ASSERT_TRUE(RunOnThisThread(device, m_package, recorder));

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

INSTANTIATE_TEST_SUITE_P(Packages, ProgressOrder, ::testing::ValuesIn(Cases()),
                         [](const auto& param) {
                           std::string name;
                           for (const char ch : std::string(param.param.name)) {
                             name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace velora::testing
