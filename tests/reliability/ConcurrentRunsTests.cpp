// Upgrade runs under concurrent use: several runs on several devices at once, identity
// queries and progress reads while a run writes, and callbacks that destroy their context
// inside the final event. Meant to run under ThreadSanitizer and AddressSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "device/DeviceTransport.h"
#include "engine/host/Threads.h"
#include "sim/Simulator.h"
#include "tests/support/EventRecorder.h"
#include "tests/support/ProcessProbe.h"
#include "tests/support/files/Files.h"
#include "tests/support/files/PackageBuilder.h"
#include "tests/support/files/PatternBytes.h"
#include "tests/support/files/ScratchFolder.h"

namespace velora::test {
namespace {

using namespace std::chrono_literals;

// Drives real upgrade runs against simulated devices from several threads and checks that they
// stay independent. The fixture notes the thread count before a test and waits for it to return
// afterwards, so a run thread that lingers fails the test that started it. Tests write a package,
// open a context on a device path, start the run and wait for its final event, through an
// EventRecorder or a callback of their own. Results are then judged by the recorded events, the
// flash contents and what the queries answered. Contexts must be gone and run threads ended before
// the simulator forgets its devices.
constexpr std::uint32_t PRODUCT = 0xAABB0011;
constexpr auto RUN_TIMEOUT = 120s;  // generous: sanitizer builds on a busy machine

// Lets a unique_ptr own the opaque handle, so a context is closed on each way out of a test, a
// failed ASSERT included. The deleter is not called for a null handle.
struct ContextCloser {
  void operator()(void* context) const { upgrade_CloseDevice(context); }
};
using ContextPtr = std::unique_ptr<void, ContextCloser>;

class ConcurrentRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::ForgetAllDevices();
    // Measured before the test starts a thread of its own. TearDown and the callback test both
    // wait for the count to come back to this value.
    m_baseThreads = SettledThreadCount();
    // Installed before any run thread starts, removed after the last has ended.
    host::SetSleepReplacement([](std::uint32_t) { std::this_thread::yield(); });
  }

  void TearDown() override {
    // Every detached run thread must have returned, so that a late touch of a destroyed
    // context happens (and is caught) inside this test.
    EXPECT_TRUE(WaitForThreadCount(m_baseThreads, 30s)) << "a run thread did not end";
    host::SetSleepReplacement(nullptr);
    // Contexts held by a test body are closed by now and the run threads have ended, so an entry
    // left here is a device that was never released.
    EXPECT_EQ(DeviceRegistryCount(), 0u);
    sim::ForgetAllDevices();
  }

  std::filesystem::path WritePackage(const std::string& name,
                                     const std::vector<PackageSection>& sections) {
    const auto path = m_dir / name;
    WriteBytes(path, BuildPackage(PRODUCT, sections));
    return path;
  }

  // The recorder travels as the callback's user pointer and is not owned here, so it must outlive
  // the returned context. Without a recorder the context gets no callback at all.
  static ContextPtr Open(const std::wstring& device, const std::filesystem::path& package,
                         EventRecorder* recorder) {
    return ContextPtr(upgrade_OpenDevice(device.c_str(), package.wstring().c_str(),
                                         recorder ? &EventRecorder::OnEvent : nullptr, recorder));
  }

  // Reads back exactly as many bytes as each section's data holds, from the section's own area and
  // address. Bytes beyond a section are not looked at.
  static void ExpectSectionsInFlash(sim::SimDevice& device,
                                    const std::vector<PackageSection>& sections) {
    for (const auto& section : sections) {
      EXPECT_EQ(device.ReadFlash(static_cast<std::uint8_t>(section.areaType), section.address,
                                 static_cast<std::uint32_t>(section.data.size())),
                section.data)
          << "section at 0x" << std::hex << section.address;
    }
  }

  std::size_t m_baseThreads = 0;
  // Must stay declared before m_dir, which is a reference into this object and is initialised from
  // it.
  const ScratchFolder m_scratch{"velora-concurrent"};
  const std::filesystem::path& m_dir = m_scratch.Path();
};

// Different seeds are meant to give different contents, so that data landing on the wrong device
// shows up in flash. The offset of 100 keeps the two seed ranges apart: runs 1 to 4 use seeds 1 to
// 4 for the first section and 101 to 104 for the second.
std::vector<PackageSection> SectionsFor(std::uint32_t seed) {
  return {{0x010000, 1, PatternBytes(20000, seed), {}},
          {0x040000, 2, PatternBytes(9000, seed + 100), {}}};
}

TEST_F(ConcurrentRuns, RunsOnSeveralDevicesAtOnceEachWriteTheirOwnPackage) {
  constexpr int DEVICES = 4;
  // Member order matters: members are destroyed in reverse, so the context closes while the
  // recorder its callback points to still exists.
  struct Run {
    std::wstring path;
    std::vector<PackageSection> sections;
    std::filesystem::path package;
    std::unique_ptr<EventRecorder> recorder;
    ContextPtr context;
  };
  std::vector<Run> runs(DEVICES);
  for (int i = 0; i < DEVICES; ++i) {
    Run& run = runs[i];
    run.path = L"sim:block1=1,block2=2,write_delay_us=200,info1=parallel " + std::to_wstring(i);
    run.sections = SectionsFor(static_cast<std::uint32_t>(i + 1));
    run.package = WritePackage("parallel" + std::to_string(i) + ".bin", run.sections);
    run.recorder = std::make_unique<EventRecorder>(run.package, sim::FindDevice(run.path));
    run.context = Open(run.path, run.package, run.recorder.get());
    ASSERT_NE(run.context, nullptr);
  }
  // All contexts are opened first and started together here, before the first wait, so that the
  // runs can overlap instead of following one another.
  for (auto& run : runs) ASSERT_EQ(upgrade_Start(run.context.get()), 0);

  for (int i = 0; i < DEVICES; ++i) {
    SCOPED_TRACE("device " + std::to_string(i));
    Run& run = runs[i];
    ASSERT_TRUE(run.recorder->WaitForFinal(RUN_TIMEOUT));
    const auto events = run.recorder->Events();
    EXPECT_EQ(CheckEventRules(events), "");
    EXPECT_EQ(EventName(events.back().type), "OK");
    EXPECT_EQ(run.recorder->Snapshot().simInterfaces, 0);
    EXPECT_FALSE(run.recorder->Snapshot().packageOpen);
    ExpectSectionsInFlash(*sim::FindDevice(run.path), run.sections);
    // The final event comes last, so the one before it is the last progress event. The percentage
    // read from outside must still equal that value after the run has ended.
    EXPECT_EQ(upgrade_GetPercent(run.context.get()), events[events.size() - 2].value);
  }
}

// A device is open for one user at a time: queries of the device being flashed find it in use
// (they neither answer wrongly nor take it from the run); queries of another device answer.
TEST_F(ConcurrentRuns, IdentityQueriesAndProgressReadsDuringARunAnswerOrFindTheDeviceInUse) {
  // The running device takes time per write, so that the queries meet it mid-run.
  const std::wstring busyPath =
      L"sim:block1=1,block2=2,write_delay_us=2000,info1=busy board,info2=rev B,app=busy app,odm=7";
  const std::wstring idlePath =
      L"sim:info1=idle board,info2=rev I,app=idle app,odm=9,product=0x1234";
  // With 1024-byte blocks in area 1 and 2048-byte blocks in area 2, the 20000 and 9000 bytes take
  // 20 + 5 = 25 writes. At 2000 microseconds each that is at least 50 ms for the queries to run
  // into.
  const auto sections = SectionsFor(42);
  const auto package = WritePackage("busy.bin", sections);
  EventRecorder recorder(package, sim::FindDevice(busyPath));
  ContextPtr busy = Open(busyPath, package, &recorder);
  // Opened without package or callback and never started: this context serves identity queries
  // only.
  ContextPtr idle = Open(idlePath, {}, nullptr);
  ASSERT_NE(busy, nullptr);
  ASSERT_NE(idle, nullptr);

  std::atomic<bool> finished{false};
  std::atomic<int> queries{0};
  std::atomic<int> wrongAnswers{0};
  std::atomic<int> refusals{0};  // of the device being flashed
  // A refused query (-1) must leave its out arguments alone; only the busy device may refuse.
  auto askIdentity = [&](void* context, DeviceProductType product, const char* info1,
                         const char* info2, const char* app, std::uint32_t odm, bool mayRefuse) {
    // Sorts one answer. A result of -1 counts as a refusal only if this context may refuse and the
    // out arguments still hold their start values. A -1 that changed them, a -1 from the idle
    // device, another nonzero result, or a 0 with wrong values all count as wrong answers.
    auto tally = [&](std::int32_t result, bool untouched, bool right) {
      if (result == -1 && mayRefuse && untouched) {
        refusals.fetch_add(1);
      } else if (result != 0 || !right) {
        wrongAnswers.fetch_add(1);
      }
    };
    // Testing the flag at the end gives at least one round of queries even if the run finishes
    // before this thread gets going.
    do {
      // The start values here and below differ from the answers expected of both devices, so an
      // argument left alone can be told from one that was filled in.
      auto type = static_cast<DeviceProductType>(77);
      char text32[32] = "untouched";
      char text8[8] = "none";
      auto odmType = static_cast<DeviceODMType>(300);
      std::int32_t result = upgrade_GetDevType(context, &type);
      tally(result, type == 77, type == product);
      result = upgrade_GetDevInfo(context, text32, text8);
      tally(result, std::strcmp(text32, "untouched") == 0 && std::strcmp(text8, "none") == 0,
            std::strcmp(text32, info1) == 0 && std::strcmp(text8, info2) == 0);
      // A successful GetDevInfo has just overwritten this buffer, so the marker is put back before
      // the next query is judged by it.
      std::strcpy(text32, "untouched");
      result = upgrade_GetAppInfo(context, text32, &odmType);
      tally(result,
            std::strcmp(text32, "untouched") == 0 && static_cast<std::uint32_t>(odmType) == 300,
            std::strcmp(text32, app) == 0 && static_cast<std::uint32_t>(odmType) == odm);
      queries.fetch_add(1);
    } while (!finished.load());
  };
  std::atomic<int> percentWentBack{0};
  // Starts before the run does, so it also sees the step from the initial value to the first
  // progress. Equal readings are fine; a drop or a value above 100 is counted.
  std::thread percentReader([&] {
    std::int32_t last = 0;
    while (!finished.load()) {
      const std::int32_t now = upgrade_GetPercent(busy.get());
      if (now < last || now > 100) percentWentBack.fetch_add(1);
      last = now;
      std::this_thread::yield();
    }
  });

  ASSERT_EQ(upgrade_Start(busy.get()), 0);
  // From its first progress event to its end the run holds its device.
  while (upgrade_GetPercent(busy.get()) == 0 && !recorder.Final()) std::this_thread::yield();
  // Each thread gets its own copy of the lambda, but the copies refer to this test's local
  // counters, so both threads must be joined before the locals go.
  std::thread sameDevice(askIdentity, busy.get(), DEVICE_PRODUCT_KNOWN, "busy board", "rev B",
                         "busy app", 7u, true);
  std::thread otherDevice(askIdentity, idle.get(), DEVICE_PRODUCT_UNKNOWN, "idle board", "rev I",
                          "idle app", 9u, false);
  // The result is kept and asserted only after the joins. Returning from here with threads still
  // joinable would terminate the whole process, and the loops do not stop until the flag is set.
  const bool ended = recorder.WaitForFinal(RUN_TIMEOUT);
  finished.store(true);
  sameDevice.join();
  otherDevice.join();
  percentReader.join();
  ASSERT_TRUE(ended);

  const auto events = recorder.Events();
  EXPECT_EQ(CheckEventRules(events), "");
  EXPECT_EQ(EventName(events.back().type), "OK");
  EXPECT_GT(queries.load(), 0);
  // Proves that queries really met the device while it was in use. Without a refusal the remaining
  // checks could pass with no overlap at all.
  EXPECT_GT(refusals.load(), 0);
  EXPECT_EQ(wrongAnswers.load(), 0);
  EXPECT_EQ(percentWentBack.load(), 0);
  ExpectSectionsInFlash(*sim::FindDevice(busyPath), sections);
}

// Each run's callback destroys its context when the final event arrives, as the program's
// dialog does; the run must not touch the context afterwards, whatever the ending.
TEST_F(ConcurrentRuns, CallbacksThatDestroyTheirContextInTheFinalEventOnEveryEnding) {
  struct Ending {
    const char* name;
    std::wstring device;
    bool missingPackage;
    // Each fault names a kind, a request code and which occurrence of that request it hits,
    // counted from 1. So {RefuseTransfer, 5, 2} hits the second erase and {BadStatus, 3, 3} the
    // third write.
    std::vector<sim::Fault> faults;
    UpgradeMsgType expected;
  };
  const std::vector<Ending> endings = {
      {"ok", L"sim:info1=destroy ok", false, {}, UPGRADE_MSG_OK},
      {"missing package", L"sim:info1=destroy file", true, {}, UPGRADE_MSG_FILE_ERROR},
      {"device gone", L"sim:info1=destroy device,unplug=0", false, {}, UPGRADE_MSG_DEVICE_ERROR},
      {"erase refused",
       L"sim:info1=destroy erase",
       false,
       {{sim::FaultKind::RefuseTransfer, 5, 2}},
       UPGRADE_MSG_ERASE_ERROR},
      {"bad write status",
       L"sim:info1=destroy write",
       false,
       {{sim::FaultKind::BadStatus, 3, 3}},
       UPGRADE_MSG_WRITE_ERROR},
  };

  struct Owner {
    // A plain pointer, because the callback closes the context. A ContextPtr would close it a
    // second time.
    void* context = nullptr;
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    UpgradeMsgType final = UPGRADE_MSG_PROGRESS;
    int finals = 0;
  };
  const UpgradeCallback destroyOnFinal = [](void* user, UpgradeMsgType type, std::int32_t) {
    auto* owner = static_cast<Owner*>(user);
    if (type == UPGRADE_MSG_PROGRESS) return;
    // Closed before the owner is marked finished, so a waiter that sees the flag knows the close
    // call has returned. The context may not be used after this line.
    upgrade_CloseDevice(owner->context);
    std::lock_guard lock(owner->mutex);
    owner->final = type;
    // Counted rather than just flagged, so that a second final event is noticed.
    ++owner->finals;
    owner->finished = true;
    owner->done.notify_all();
  };

  const auto sections = SectionsFor(7);
  const auto package = WritePackage("destroy.bin", sections);
  // The faults are injected anew in each round, on devices that were forgotten at the end of the
  // round before.
  for (int round = 0; round < 3; ++round) {
    std::vector<std::unique_ptr<Owner>> owners;
    for (const auto& ending : endings) {
      for (const auto& fault : ending.faults) sim::FindDevice(ending.device)->InjectFault(fault);
      auto owner = std::make_unique<Owner>();
      const std::wstring file =
          ending.missingPackage ? (m_dir / "absent.bin").wstring() : package.wstring();
      // Opening has to succeed even for the absent package and the missing device, since those
      // errors are expected as the run's final event.
      owner->context =
          upgrade_OpenDevice(ending.device.c_str(), file.c_str(), destroyOnFinal, owner.get());
      ASSERT_NE(owner->context, nullptr);
      owners.push_back(std::move(owner));
    }
    for (auto& owner : owners) ASSERT_EQ(upgrade_Start(owner->context), 0);
    for (std::size_t i = 0; i < endings.size(); ++i) {
      SCOPED_TRACE(std::string(endings[i].name) + ", round " + std::to_string(round));
      Owner& owner = *owners[i];
      std::unique_lock lock(owner.mutex);
      ASSERT_TRUE(owner.done.wait_for(lock, RUN_TIMEOUT, [&] { return owner.finished; }));
      EXPECT_EQ(EventName(owner.final), EventName(endings[i].expected));
    }
    // The run threads end on their own; only then may the owners go.
    ASSERT_TRUE(WaitForThreadCount(m_baseThreads, 30s));
    // Checked after the threads have ended, when no further final event can arrive from them. The
    // lock pairs with the callback's own.
    for (auto& owner : owners) {
      std::lock_guard lock(owner->mutex);
      EXPECT_EQ(owner->finals, 1);
    }
    sim::ForgetAllDevices();
  }
}

}  // namespace
}  // namespace velora::test
