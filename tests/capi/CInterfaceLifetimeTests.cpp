// The thread rules and lifetimes velora.h promises: a close waits for a callback running on
// another thread and ends the callbacks; a close inside the final event frees the handle after
// the run; a handle is busy while its run goes on; a wait returns only when the handle can start
// again.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "tests/capi/CInterfaceSupport.h"
#include "velora/velora.h"

namespace velora::test {
namespace {

// A receiver whose first progress event blocks until released.
struct Gate {
  static void VELORA_CDECL OnEvent(void* user, int32_t event, int32_t value) {
    auto* self = static_cast<Gate*>(user);
    std::unique_lock lock(self->mutex);
    ++self->events;
    if (event != VELORA_EVENT_PROGRESS || self->heldOnce) return;
    self->heldOnce = true;
    self->inside = true;
    self->changed.notify_all();
    self->changed.wait(lock, [self] { return self->released; });
    self->inside = false;
  }
  void WaitInside() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return inside; });
  }
  void Release() {
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  }
  std::mutex mutex;
  std::condition_variable changed;
  bool heldOnce = false;
  bool inside = false;
  bool released = false;
  int events = 0;
};

// Until the simulated device answers again: the run that held it has ended.
void WaitUntilDeviceIsFree(const std::string& device) {
  velora_run* probe = nullptr;
  ASSERT_EQ(velora_open(device.c_str(), nullptr, nullptr, nullptr, &probe), VELORA_OK);
  std::int32_t type = 0;
  for (int i = 0; i < 2000 && velora_product_type(probe, &type) != VELORA_OK; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  velora_close(probe);
}

TEST(CInterfaceLifetime, ACloseFromAnotherThreadWaitsForTheCallbackAndEndsTheEvents) {
  const ScratchFile file(OnePackage(64 * 1024));
  const std::string device = FreshSimDevice();
  Gate gate;
  velora_run* run = nullptr;
  ASSERT_EQ(velora_open(device.c_str(), Utf8Path(file.Path()).c_str(), &Gate::OnEvent, &gate, &run),
            VELORA_OK);
  ASSERT_EQ(velora_start(run), VELORA_OK);
  gate.WaitInside();

  // While the run goes on, the handle is the run's.
  EXPECT_EQ(velora_start(run), VELORA_ERR_BUSY);
  std::int32_t type = 0;
  EXPECT_EQ(velora_product_type(run, &type), VELORA_ERR_BUSY);
  EXPECT_EQ(velora_check(run), VELORA_ERR_BUSY);
  EXPECT_EQ(velora_wait(run, 0), VELORA_ERR_TIMEOUT);

  std::atomic<bool> closed{false};
  std::thread closer([&] {
    velora_close(run);
    closed = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(closed) << "velora_close returned while the callback was still running";
  const int eventsAtRelease = [&] {
    std::lock_guard lock(gate.mutex);
    return gate.events;
  }();
  gate.Release();
  closer.join();
  EXPECT_TRUE(closed);

  WaitUntilDeviceIsFree(device);
  std::lock_guard lock(gate.mutex);
  EXPECT_EQ(gate.events, eventsAtRelease) << "an event reached the callback after the close";
}

// Closes its handle inside the final event, as a receiver that is done with it may.
struct ClosingReceiver {
  static void VELORA_CDECL OnEvent(void* user, int32_t event, int32_t value) {
    auto* self = static_cast<ClosingReceiver*>(user);
    if (event == VELORA_EVENT_PROGRESS) return;
    self->waitInside = velora_wait(self->run, VELORA_WAIT_FOREVER);
    velora_close(self->run);
    std::lock_guard lock(self->mutex);
    self->done = true;
    self->changed.notify_all();
  }
  velora_run* run = nullptr;
  std::int32_t waitInside = VELORA_OK;
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
};

TEST(CInterfaceLifetime, ACloseInsideTheFinalEventLeavesTheRunToFreeTheHandle) {
  const ScratchFile file(OnePackage());
  const std::string device = FreshSimDevice();
  ClosingReceiver receiver;
  ASSERT_EQ(velora_open(device.c_str(), Utf8Path(file.Path()).c_str(), &ClosingReceiver::OnEvent,
                        &receiver, &receiver.run),
            VELORA_OK);
  ASSERT_EQ(velora_start(receiver.run), VELORA_OK);
  {
    std::unique_lock lock(receiver.mutex);
    ASSERT_TRUE(
        receiver.changed.wait_for(lock, std::chrono::seconds(60), [&] { return receiver.done; }));
  }
  // A wait inside the callback would wait for itself.
  EXPECT_EQ(receiver.waitInside, VELORA_ERR_BUSY);
  WaitUntilDeviceIsFree(device);  // the sanitizer builds see the handle freed, not leaked
}

TEST(CInterfaceLifetime, AHandleStartsAgainAsSoonAsItsWaitReturns) {
  const ScratchFile file(OnePackage(4096));
  velora_run* run = nullptr;
  ASSERT_EQ(
      velora_open(FreshSimDevice().c_str(), Utf8Path(file.Path()).c_str(), nullptr, nullptr, &run),
      VELORA_OK);
  EXPECT_EQ(velora_wait(run, 0), VELORA_ERR_NO_RUN);
  velora_outcome outcome{};
  EXPECT_EQ(velora_outcome_of(run, &outcome), VELORA_ERR_NO_RUN);
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(velora_start(run), VELORA_OK) << "run " << i;
    ASSERT_EQ(velora_wait(run, VELORA_WAIT_FOREVER), VELORA_OK);
    ASSERT_EQ(velora_outcome_of(run, &outcome), VELORA_OK);
    EXPECT_EQ(outcome.event, VELORA_EVENT_OK);
  }
  velora_close(run);
  velora_close(nullptr);
}

}  // namespace
}  // namespace velora::test
