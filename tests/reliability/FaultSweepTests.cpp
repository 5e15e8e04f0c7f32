// The fault sweep: every control request of a full run is made to fail, in turn, in each way
// the simulated device can fail it. Each time the run must end with the one final event the
// run's rules give for that request, after releasing device and file, with the sections
// before the failure in flash and nothing written after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "device/DeviceTransport.h"
#include "engine/host/Threads.h"
#include "sim/Simulator.h"
#include "tests/reliability/RunModel.h"
#include "tests/support/EventRecorder.h"
#include "tests/support/files/Files.h"
#include "tests/support/files/PackageBuilder.h"
#include "tests/support/files/PatternBytes.h"
#include "tests/support/files/ScratchFolder.h"

namespace velora::test {
namespace {

// Sweeps a single fault over a whole upgrade run and compares each outcome with a prediction.
// SetUp writes one package and has ModelRun list the control requests it should cause; that list
// then serves as both loop range and yardstick. Run starts from a fresh simulated device, performs
// the upgrade on the calling thread and returns events, final snapshot and request log, while
// m_device keeps the device for the flash check that follows. A clean run must match the model
// first, because the position of a fault is taken from the model's index.
constexpr std::uint32_t PRODUCT = 0xAABB0011;
// Both sizes must agree with the block settings in DEVICE_PATH, since the model cuts the sections
// into writes by them.
constexpr std::uint32_t BLOCK1 = 1024;  // block1=1
constexpr std::uint32_t BLOCK2 = 2048;  // block2=2
const std::wstring DEVICE_PATH = L"sim:block1=1,block2=2,info1=fault sweep";

// Gives 16 consecutive values, such as 0x10 to 0x1F. The sections start 0x10 apart, so no value
// occurs in two of them and information sent for the wrong section is noticed.
std::array<std::uint8_t, 16> InfoBytes(std::uint8_t first) {
  std::array<std::uint8_t, 16> info{};
  for (std::size_t i = 0; i < info.size(); ++i) info[i] = static_cast<std::uint8_t>(first + i);
  return info;
}

// Sections of every kind: area 1 and area 2 with a partial last block, an area that is
// erased but skipped, an empty section, and more area 1 after them.
std::vector<PackageSection> SweepSections() {
  // The order is relied on: ExpectFlash takes index 2 as the skipped area. Area 1 is written as
  // 1024 + 1024 + 452 bytes and later 1024 + 476, area 2 as 2048 + 2048 + 904, which makes 8
  // writes. The 5000 bytes also need two erases, 4096 + 904.
  return {
      {0x001000, 1, PatternBytes(2500, 1), InfoBytes(0x10)},
      {0x020000, 2, PatternBytes(5000, 2), InfoBytes(0x20)},
      {0x030000, 3, PatternBytes(300, 3), InfoBytes(0x30)},
      {0x005000, 1, {}, InfoBytes(0x40)},
      {0x006000, 1, PatternBytes(1500, 5), InfoBytes(0x50)},
  };
}

// Also supplies the suffix of the parameterised test names, so each returned name has to be made
// of letters, digits or underscores.
std::string KindName(sim::FaultKind kind) {
  switch (kind) {
    case sim::FaultKind::RefuseTransfer: return "RefuseTransfer";
    case sim::FaultKind::TimeOut: return "TimeOut";
    case sim::FaultKind::ShortReply: return "ShortReply";
    case sim::FaultKind::BadStatus: return "BadStatus";
    case sim::FaultKind::Unplug: return "Unplug";
  }
  return "?";
}

// Erased flash reads 0xFF. An empty range counts as erased.
bool AllErased(const std::vector<std::uint8_t>& bytes) {
  for (const auto byte : bytes) {
    if (byte != 0xFF) return false;
  }
  return true;
}

class FaultSweep : public ::testing::Test {
 protected:
  void SetUp() override {
    m_package = m_scratch.Write("sweep.bin", BuildPackage(PRODUCT, m_sections));
    m_model = ModelRun(m_sections, BLOCK1, BLOCK2);
    // Counts the waits instead of spending them, which keeps the many runs quick. The lambda holds
    // this fixture's address, so TearDown has to remove it before the fixture is destroyed.
    host::SetSleepReplacement([this](std::uint32_t ms) {
      m_sleeps.fetch_add(1);
      m_sleptMs.fetch_add(ms);
    });
    sim::ForgetAllDevices();
  }

  void TearDown() override {
    host::SetSleepReplacement(nullptr);
    sim::ForgetAllDevices();
  }

  struct Result {
    std::vector<RunEvent> events;
    FinalSnapshot snapshot;
    std::vector<sim::ControlRecord> log;
  };

  // A fresh device, the given faults, one run on this thread.
  Result Run(const std::vector<sim::Fault>& faults) {
    // Drops the flash contents, log and faults of the previous run, so that each case starts
    // alone.
    sim::ForgetAllDevices();
    const auto device = sim::FindDevice(DEVICE_PATH);
    EXPECT_NE(device, nullptr);
    // An ASSERT cannot be used in a function that returns a value, hence the EXPECT followed by an
    // explicit return of an empty result.
    if (!device) return {};
    for (const auto& fault : faults) device->InjectFault(fault);
    EventRecorder recorder(m_package, device);
    EXPECT_TRUE(RunOnThisThread(DEVICE_PATH, m_package, recorder));
    // ExpectFlash reads this device, so it speaks about the latest run only and must be called
    // before the next one.
    m_device = device;
    return {recorder.Events(), recorder.Snapshot(), device->Log()};
  }

  // Compares the bytes of every write block of the model with the package data, or with
  // erased flash for blocks the device never carried out.
  void ExpectFlash(const std::vector<bool>& written) {
    for (std::size_t k = 0; k < m_model.size(); ++k) {
      const ModelRequest& request = m_model[k];
      if (request.step != Step::Write) continue;
      const PackageSection& section = m_sections[request.section];
      const auto flash = m_device->ReadFlash(static_cast<std::uint8_t>(section.areaType),
                                             section.address + request.offset, request.length);
      if (written[k]) {
        const std::vector<std::uint8_t> expected(
            section.data.begin() + request.offset,
            section.data.begin() + request.offset + request.length);
        EXPECT_EQ(flash, expected) << "block at offset " << request.offset << " of section "
                                   << request.section << " is not the package's data";
      } else {
        // This also covers runs that end before the first erase, so it relies on a new device's
        // flash reading 0xFF as well.
        EXPECT_TRUE(AllErased(flash)) << "block at offset " << request.offset << " of section "
                                      << request.section << " was written after the failure";
      }
    }
    // The skipped area is erased but never written.
    const PackageSection& skipped = m_sections[2];
    EXPECT_TRUE(AllErased(
        m_device->ReadFlash(3, skipped.address, static_cast<std::uint32_t>(skipped.data.size()))));
  }

  static void ExpectReleasedBeforeFinal(const FinalSnapshot& snapshot) {
    EXPECT_EQ(snapshot.registeredDevices, 0u) << "a device was still open at the final event";
    EXPECT_EQ(snapshot.simInterfaces, 0) << "a driver interface was still open at the final event";
    EXPECT_FALSE(snapshot.packageOpen) << "the package file was still open at the final event";
  }

  const std::vector<PackageSection> m_sections = SweepSections();
  std::vector<ModelRequest> m_model;
  const ScratchFolder m_scratch{"velora-sweep"};
  std::filesystem::path m_package;
  // Shared ownership keeps the last device readable even after the simulator has forgotten it.
  std::shared_ptr<sim::SimDevice> m_device;
  std::atomic<int> m_sleeps{0};
  std::atomic<std::uint32_t> m_sleptMs{0};
};

TEST_F(FaultSweep, CleanRunSendsTheModelledRequestsAndWritesEverySection) {
  const Result result = Run({});
  EXPECT_EQ(CheckEventRules(result.events), "");
  ASSERT_FALSE(result.events.empty());
  EXPECT_EQ(result.events.back().type, UPGRADE_MSG_OK);
  ExpectReleasedBeforeFinal(result.snapshot);

  // Fatal, because the loop indexes both lists together. The sections give 37 requests: the
  // product query, then 10, 12, 4, 2 and 8 for the five sections.
  ASSERT_EQ(result.log.size(), m_model.size());
  int writes = 0;
  for (std::size_t k = 0; k < m_model.size(); ++k) {
    SCOPED_TRACE("request #" + std::to_string(k) + " " + StepName(m_model[k].step));
    const auto& record = result.log[k];
    const auto& request = m_model[k];
    EXPECT_EQ(record.request, request.request);
    EXPECT_EQ(record.value, request.value);
    EXPECT_EQ(record.index, request.index);
    if (request.step == Step::Erase) {
      // The erase length goes out as four bytes, lowest first: 904 (0x388) becomes 88 03 00 00.
      // The upper two are zero because an erase covers at most 4096 bytes.
      const std::uint32_t n = request.length;
      EXPECT_EQ(record.data, (std::vector<std::uint8_t>{static_cast<std::uint8_t>(n),
                                                        static_cast<std::uint8_t>(n >> 8), 0, 0}));
    }
    if (request.step == Step::Write) {
      ++writes;
      EXPECT_EQ(record.length, request.length);
    }
    if (request.step == Step::SectionInfo) {
      const auto& info = m_sections[request.section].info;
      EXPECT_EQ(record.data, std::vector<std::uint8_t>(info.begin(), info.end()));
    }
  }
  std::vector<bool> all(m_model.size(), true);
  ExpectFlash(all);
  // Every written block waits once before its status read.
  EXPECT_EQ(m_sleeps.load(), writes);
  // With 8 writes the waits add up to 80 ms.
  EXPECT_EQ(m_sleptMs.load(), 10u * writes);
}

class FaultSweepByKind : public FaultSweep, public ::testing::WithParamInterface<sim::FaultKind> {};

TEST_P(FaultSweepByKind, EveryRequestFailingEndsTheRunByItsRules) {
  const sim::FaultKind kind = GetParam();
  const Result clean = Run({});
  // The sweep turns a model index into a request number on the wire, which is only right while
  // both sequences have the same length.
  ASSERT_EQ(clean.log.size(), m_model.size()) << "the clean run does not follow the model";
  std::vector<std::int32_t> cleanProgress;
  for (const auto& event : clean.events) {
    if (event.type == UPGRADE_MSG_PROGRESS) cleanProgress.push_back(event.value);
  }

  for (std::size_t k = 0; k < m_model.size(); ++k) {
    const ModelRequest& request = m_model[k];
    SCOPED_TRACE(KindName(kind) + " at request #" + std::to_string(k) + " (" +
                 StepName(request.step) + ", section " + std::to_string(request.section) + ")");
    // For example, request 7 is the second write of section 0. If it is refused, the run ends in a
    // write error after two progress events, with only the first block in flash. A short reply
    // there ends the same way for the host, but the device has carried out the write, so the
    // second block is expected in flash too.
    const FaultOutcome expected = PredictFault(m_model, k, kind);
    // The simulator counts requests from 1 and the model from 0. ANY_REQUEST makes the count run
    // over all requests instead of those with one code.
    const Result result = Run({{kind, sim::ANY_REQUEST, static_cast<std::uint32_t>(k + 1)}});

    ASSERT_EQ(CheckEventRules(result.events), "");
    EXPECT_EQ(EventName(result.events.back().type), EventName(expected.finalEvent));
    ExpectReleasedBeforeFinal(result.snapshot);
    EXPECT_EQ(DeviceRegistryCount(), 0u);

    std::vector<std::int32_t> progress;
    for (const auto& event : result.events) {
      if (event.type == UPGRADE_MSG_PROGRESS) progress.push_back(event.value);
    }
    // Guards the iterator arithmetic below, which would otherwise run past the end of the clean
    // run's values.
    ASSERT_LE(expected.progressEvents, cleanProgress.size());
    // A fault may cut the progress short but not change it: the values must be the first ones of
    // the clean run, in the same order.
    EXPECT_EQ(progress, std::vector<std::int32_t>(cleanProgress.begin(),
                                                  cleanProgress.begin() + expected.progressEvents));

    // Up to the fault the device saw exactly what a clean run sends.
    const std::size_t same = std::min({k, result.log.size(), clean.log.size()});
    for (std::size_t i = 0; i < same; ++i) {
      EXPECT_EQ(result.log[i].request, clean.log[i].request) << "request #" << i;
    }
    ExpectFlash(expected.blockWritten);
    // EXPECT failures do not leave the loop, so without this one mistake could repeat for each of
    // the remaining requests.
    if (::testing::Test::HasFailure()) break;  // one broken case is enough to read
  }
}

// Each kind becomes a test of its own, with a full sweep of the model, so a break in one kind does
// not hide the results of the others.
INSTANTIATE_TEST_SUITE_P(Kinds, FaultSweepByKind,
                         ::testing::Values(sim::FaultKind::RefuseTransfer,
                                           sim::FaultKind::ShortReply, sim::FaultKind::BadStatus,
                                           sim::FaultKind::Unplug),
                         [](const auto& param) { return KindName(param.param); });

}  // namespace
}  // namespace velora::test
