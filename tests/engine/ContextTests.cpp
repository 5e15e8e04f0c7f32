// The upgrade context through the exported interface: creation, paths, percent, start/stop,
// and the lifetime rules around the final event.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include "EngineTestSupport.h"
#include "device/DeviceTransport.h"
#include "engine/Upgrade.h"
#include "engine/UpgradeThread.h"
#include "engine/boot/BootCommands.h"

namespace velora::test {
namespace {

class Context : public EngineTest {
 protected:
  // Waits until a run started on `ctx` has let go of it.
  static bool WaitUntilRunReleases(void* ctx) {
    auto* upgrade = static_cast<CUpgrade*>(ctx);
    for (int i = 0; i < 6000; ++i) {
      if (upgrade->TryClaimRun()) {
        upgrade->ReleaseRunClaim();
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
};

TEST_F(Context, PathsUpTo259CharactersFitAndLongerOnesAreRefused) {
  const std::wstring fits(259, L'p');
  const std::wstring tooLong(260, L'p');
  void* ctx = upgrade_OpenDevice(fits.c_str(), fits.c_str(), nullptr, nullptr);
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(std::wstring(static_cast<CUpgrade*>(ctx)->DevicePath()), fits);
  EXPECT_EQ(std::wstring(static_cast<CUpgrade*>(ctx)->FilePath()), fits);
  upgrade_CloseDevice(ctx);
  EXPECT_EQ(upgrade_OpenDevice(tooLong.c_str(), nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(upgrade_OpenDevice(nullptr, tooLong.c_str(), nullptr, nullptr), nullptr);
}

TEST_F(Context, NullPathsGiveEmptyFieldsAndTouchNothing) {
  void* ctx = upgrade_OpenDevice(nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(static_cast<CUpgrade*>(ctx)->DevicePath()[0], L'\0');
  EXPECT_EQ(static_cast<CUpgrade*>(ctx)->FilePath()[0], L'\0');
  EXPECT_EQ(upgrade_GetPercent(ctx), 0);
  EXPECT_FALSE(upgrade_CheckFile(ctx));
  EXPECT_EQ(DeviceRegistryCount(), 0u);
  upgrade_CloseDevice(ctx);
}

TEST_F(Context, NullContextIsAnErrorEverywhere) {
  char text32[32] = "untouched";
  char text8[8] = "same";
  DeviceProductType type = DEVICE_PRODUCT_KNOWN;
  DeviceODMType odm = static_cast<DeviceODMType>(9);
  EXPECT_FALSE(upgrade_CheckFile(nullptr));
  EXPECT_EQ(upgrade_GetPercent(nullptr), -1);
  EXPECT_EQ(upgrade_Start(nullptr), -1);
  EXPECT_EQ(upgrade_Stop(nullptr), 0);
  EXPECT_EQ(upgrade_GetDevType(nullptr, &type), -1);
  EXPECT_EQ(upgrade_GetDevInfo(nullptr, text32, text8), -1);
  EXPECT_EQ(upgrade_GetAppInfo(nullptr, text32, &odm), -1);
  EXPECT_EQ(type, DEVICE_PRODUCT_KNOWN);
  EXPECT_STREQ(text32, "untouched");
  // Closing nothing is allowed and leaves nothing behind.
  upgrade_CloseDevice(nullptr);
  EXPECT_EQ(DeviceRegistryCount(), 0u);
}

TEST_F(Context, WithoutACallbackTheRunStillWritesAndReportsThroughThePercent) {
  PackageLayout package;
  package.sections = {PatternSection(0x10000, 1, 8192)};
  const ScratchFile file(EncodePackage(package));
  const auto device = sim::FindDevice(L"sim:");
  void* ctx = upgrade_OpenDevice(L"sim:", file.WidePath().c_str(), nullptr, nullptr);
  ASSERT_NE(ctx, nullptr);
  ASSERT_EQ(upgrade_Start(ctx), 0);
  ASSERT_TRUE(WaitUntilRunReleases(ctx));
  EXPECT_EQ(upgrade_GetPercent(ctx), 100);
  EXPECT_EQ(DeviceRegistryCount(), 0u);
  EXPECT_EQ(device->ReadFlash(1, 0x10000, 8192), package.sections[0].data);
  upgrade_CloseDevice(ctx);
}

TEST_F(Context, StopAnswersZeroAndTheRunGoesOn) {
  PackageLayout package;
  package.sections = {PatternSection(0x10000, 1, 8192)};
  const ScratchFile file(EncodePackage(package));
  RunEvents recorder;
  void* ctx =
      upgrade_OpenDevice(L"sim:", file.WidePath().c_str(), &EventRecorder::OnEvent, &recorder);
  ASSERT_NE(ctx, nullptr);
  std::vector<std::int32_t> stopResults;
  recorder.onProgress = [&](std::int32_t) { stopResults.push_back(upgrade_Stop(ctx)); };
  ASSERT_EQ(upgrade_Start(ctx), 0);
  ASSERT_TRUE(recorder.WaitForFinal());
  EXPECT_EQ(recorder.Final(), UPGRADE_MSG_OK);
  EXPECT_EQ(recorder.Progress(), (std::vector<std::int32_t>{15, 30, 65, 100}));
  EXPECT_EQ(stopResults, (std::vector<std::int32_t>(4, 0)));
  upgrade_CloseDevice(ctx);
}

TEST_F(Context, PercentIsStoredBeforeEachProgressEvent) {
  PackageLayout package;
  package.sections = {PatternSection(0x10000, 1, 8192)};
  const ScratchFile file(EncodePackage(package));
  RunEvents recorder;
  void* ctx =
      upgrade_OpenDevice(L"sim:", file.WidePath().c_str(), &EventRecorder::OnEvent, &recorder);
  std::vector<std::int32_t> seen;
  recorder.onProgress = [&](std::int32_t) { seen.push_back(upgrade_GetPercent(ctx)); };
  ASSERT_EQ(upgrade_Start(ctx), 0);
  ASSERT_TRUE(recorder.WaitForFinal());
  EXPECT_EQ(seen, recorder.Progress());
  upgrade_CloseDevice(ctx);
}

TEST_F(Context, ReceiverMayDestroyTheContextInsideTheFinalEvent) {
  PackageLayout package;
  package.sections = {PatternSection(0x10000, 1, 4096)};
  const ScratchFile file(EncodePackage(package));
  const std::size_t threads = SettledThreadCount();
  for (const wchar_t* device : {L"sim:", L"sim:product=7"}) {  // a loop ending and an early one
    sim::ForgetAllDevices();
    RunEvents recorder;
    void* ctx =
        upgrade_OpenDevice(device, file.WidePath().c_str(), &EventRecorder::OnEvent, &recorder);
    ASSERT_NE(ctx, nullptr);
    recorder.onFinal = [ctx] { upgrade_CloseDevice(ctx); };
    ASSERT_EQ(upgrade_Start(ctx), 0);
    ASSERT_TRUE(recorder.WaitForFinal());
    EXPECT_EQ(recorder.FinalCount(), 1);
  }
  // Once the run threads have ended, the contexts are freed and nothing touches them any more:
  // a use of a freed context has shown up by now (under the address sanitizer, or as a crash).
  EXPECT_TRUE(WaitForThreadCount(threads, std::chrono::seconds(60))) << "a run thread did not end";
}

// Counts the final events of several runs on one context; the first progress event of the
// first run waits until the test lets it go.
struct GatedReceiver {
  static void VELORA_CALLBACK Callback(void* user, UpgradeMsgType type, std::int32_t) {
    auto* self = static_cast<GatedReceiver*>(user);
    if (type == UPGRADE_MSG_PROGRESS) {
      if (!self->gateSeen.exchange(true)) {
        self->inRun.set_value();
        self->gate.wait();
      }
      return;
    }
    std::lock_guard lock(self->mutex);
    self->finals.push_back(type);
    self->changed.notify_all();
  }
  bool WaitForFinals(std::size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(60), [&] { return finals.size() >= count; });
  }

  std::atomic<bool> gateSeen{false};
  std::promise<void> inRun;
  std::promise<void> open;
  std::shared_future<void> gate = open.get_future().share();
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<UpgradeMsgType> finals;
};

TEST_F(Context, SecondStartWhileRunningIsRefusedAndAStartAfterTheFinalEventWorks) {
  PackageLayout package;
  package.sections = {PatternSection(0x10000, 1, 4096)};
  const ScratchFile file(EncodePackage(package));
  const auto device = sim::FindDevice(L"sim:");
  GatedReceiver receiver;
  void* ctx =
      upgrade_OpenDevice(L"sim:", file.WidePath().c_str(), &GatedReceiver::Callback, &receiver);
  ASSERT_NE(ctx, nullptr);

  ASSERT_EQ(upgrade_Start(ctx), 0);
  receiver.inRun.get_future().wait();
  EXPECT_EQ(upgrade_Start(ctx), -1);
  receiver.open.set_value();
  ASSERT_TRUE(receiver.WaitForFinals(1));
  ASSERT_TRUE(WaitUntilRunReleases(ctx));

  ASSERT_EQ(upgrade_Start(ctx), 0);
  ASSERT_TRUE(receiver.WaitForFinals(2));
  ASSERT_TRUE(WaitUntilRunReleases(ctx));
  EXPECT_EQ(receiver.finals, (std::vector<UpgradeMsgType>{UPGRADE_MSG_OK, UPGRADE_MSG_OK}));
  EXPECT_EQ(Requests(*device, 2).size(), 2u);  // one product query per run
  upgrade_CloseDevice(ctx);
}

// A run ends when its final event's callback has returned: a start from inside that callback
// is a second start of a context whose run has not ended.
TEST_F(Context, StartFromInsideTheFinalEventIsRefused) {
  PackageLayout package;
  package.sections = {PatternSection(0x10000, 1, 4096)};
  const ScratchFile file(EncodePackage(package));
  const auto device = sim::FindDevice(L"sim:");
  RunEvents recorder;
  void* ctx =
      upgrade_OpenDevice(L"sim:", file.WidePath().c_str(), &EventRecorder::OnEvent, &recorder);
  ASSERT_NE(ctx, nullptr);
  std::int32_t startInside = 0;
  recorder.onFinal = [&] { startInside = upgrade_Start(ctx); };

  ASSERT_EQ(upgrade_Start(ctx), 0);
  ASSERT_TRUE(recorder.WaitForFinal());
  ASSERT_TRUE(WaitUntilRunReleases(ctx));
  EXPECT_EQ(startInside, -1);
  EXPECT_EQ(recorder.FinalCount(), 1);
  EXPECT_EQ(Requests(*device, 2).size(), 1u);  // one product query: no second run
  upgrade_CloseDevice(ctx);
}

// A device is opened for one run at a time, as the driver opens a real one: of two runs
// started on one device, the one that opens it first keeps it to its end, the other finds it
// in use. Each run's first progress event waits for the other run's final event, so the two
// overlap whatever the timing.
TEST_F(Context, TwoRunsOnOneDeviceOnlyTheFirstToOpenItWrites) {
  const PackageSection sections[] = {PatternSection(0x10000, 1, 8192, 1),
                                     PatternSection(0x10000, 1, 8192, 2)};
  const ScratchFile files[] = {ScratchFile(BuildPackage(SIM_DEFAULT_PRODUCT, {sections[0]})),
                               ScratchFile(BuildPackage(SIM_DEFAULT_PRODUCT, {sections[1]}))};
  const auto device = sim::FindDevice(L"sim:");
  RunEvents recorders[2];
  recorders[0].onProgress = [&](std::int32_t) {
    recorders[1].WaitForFinal(std::chrono::seconds(10));
  };
  recorders[1].onProgress = [&](std::int32_t) {
    recorders[0].WaitForFinal(std::chrono::seconds(10));
  };
  void* contexts[2] = {};
  for (int i = 0; i < 2; ++i) {
    contexts[i] = upgrade_OpenDevice(L"sim:", files[i].WidePath().c_str(), &EventRecorder::OnEvent,
                                     &recorders[i]);
    ASSERT_NE(contexts[i], nullptr);
  }
  ASSERT_EQ(upgrade_Start(contexts[0]), 0);
  ASSERT_EQ(upgrade_Start(contexts[1]), 0);
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(recorders[i].WaitForFinal());
    ASSERT_TRUE(WaitUntilRunReleases(contexts[i]));
  }

  const int winner = recorders[0].Final() == UPGRADE_MSG_OK ? 0 : 1;
  const int loser = 1 - winner;
  EXPECT_EQ(recorders[winner].Final(), UPGRADE_MSG_OK);
  EXPECT_EQ(recorders[loser].Final(), UPGRADE_MSG_DEVICE_ERROR);
  EXPECT_TRUE(recorders[loser].Progress().empty());
  const RunOutcome& lost = static_cast<CUpgrade*>(contexts[loser])->Outcome();
  EXPECT_EQ(lost.stage, RunStage::Open);
  EXPECT_EQ(lost.Fault(), TransportFault::InUse);
  EXPECT_EQ(device->ReadFlash(1, 0x10000, 8192), sections[winner].data);
  EXPECT_EQ(device->OpenInterfaces(), 0);
  for (void* ctx : contexts) upgrade_CloseDevice(ctx);
}

// A host that closes its context too early, during a run or inside a progress callback: the
// close only marks the context, no event begins after it returned, and the run frees the
// context after its last step. (A use of freed memory shows up under the address sanitizer,
// a race under the thread sanitizer.)
struct EarlyCloser {
  static void VELORA_CALLBACK Callback(void* user, UpgradeMsgType type, std::int32_t) {
    auto* self = static_cast<EarlyCloser*>(user);
    ++self->events;
    if (self->closed.load()) ++self->eventsAfterClose;
    if (type != UPGRADE_MSG_PROGRESS || self->events != 1) return;
    if (self->closeInside) {
      upgrade_CloseDevice(self->ctx);
      self->closed = true;
      return;
    }
    self->inRun.set_value();
    self->gate.wait();  // the test closes the context from its own thread meanwhile
  }

  void* ctx = nullptr;
  bool closeInside = false;
  std::atomic<int> events{0};
  std::atomic<int> eventsAfterClose{0};
  std::atomic<bool> closed{false};
  std::promise<void> inRun;
  std::promise<void> open;
  std::shared_future<void> gate = open.get_future().share();
};

TEST_F(Context, CloseDuringARunOrInsideACallbackIsSafeAndSilencesTheRun) {
  PackageLayout package;
  package.sections = {PatternSection(0x10000, 1, 8192), PatternSection(0x20000, 2, 8192, 2)};
  const ScratchFile file(EncodePackage(package));
  for (const bool closeInside : {true, false}) {
    SCOPED_TRACE(closeInside ? "inside the first progress callback"
                             : "from another thread mid-run");
    sim::ForgetAllDevices();
    const auto device = sim::FindDevice(L"sim:");
    const std::vector<std::wstring> linesBefore = DiagnosticLines();
    const auto finishesBefore =
        std::count(linesBefore.begin(), linesBefore.end(), L"close usb device success\n");
    const std::size_t threads = SettledThreadCount();
    EarlyCloser closer;
    closer.closeInside = closeInside;
    closer.ctx =
        upgrade_OpenDevice(L"sim:", file.WidePath().c_str(), &EarlyCloser::Callback, &closer);
    ASSERT_NE(closer.ctx, nullptr);
    ASSERT_EQ(upgrade_Start(closer.ctx), 0);
    if (!closeInside) {
      closer.inRun.get_future().wait();
      upgrade_CloseDevice(closer.ctx);  // returns at once, although the run is inside a callback
      closer.closed = true;
      closer.open.set_value();
    }
    // The run goes on to its end without a receiver: every section is still written. Its last
    // diagnostic line is the sign that it is done with everything but freeing the context.
    const auto finishes = [this] {
      const auto lines = DiagnosticLines();
      return std::count(lines.begin(), lines.end(), L"close usb device success\n");
    };
    const auto finished = [&] { return finishes() > finishesBefore; };
    for (int i = 0; i < 6000 && !finished(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(finished());
    // Once the run thread has ended, a use of the freed context would have shown.
    ASSERT_TRUE(WaitForThreadCount(threads, std::chrono::seconds(60)))
        << "the run thread did not end";
    EXPECT_EQ(closer.events.load(), 1);
    EXPECT_EQ(closer.eventsAfterClose.load(), 0);
    EXPECT_EQ(device->ReadFlash(2, 0x20000, 8192), package.sections[1].data);
    EXPECT_EQ(device->OpenInterfaces(), 0);
  }
}

TEST_F(Context, ThreadEntryRunsOnTheCallersThreadAndReturnsTheRunResult) {
  PackageLayout package;
  package.sections = {PatternSection(0x10000, 1, 4096)};
  const ScratchFile file(EncodePackage(package));
  for (const auto& [device, result, event] :
       {std::tuple{L"sim:", 0u, UPGRADE_MSG_OK},
        std::tuple{L"sim:product=5", 0xFFFFFFFFu, UPGRADE_MSG_FILE_ERROR}}) {
    sim::ForgetAllDevices();
    RunEvents recorder;
    void* ctx =
        upgrade_OpenDevice(device, file.WidePath().c_str(), &EventRecorder::OnEvent, &recorder);
    EXPECT_EQ(UpgradeThreadProc(ctx), result);
    EXPECT_EQ(recorder.Final(), event);
    upgrade_CloseDevice(ctx);
  }
}

}  // namespace
}  // namespace velora::test
