// The shared library as another program sees it: only the public header, the nine functions
// imported by name, a simulated device reached through the library's own transport.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/files/PackageBuilder.h"
#include "tests/support/files/ScratchFolder.h"
#include "velora/upgrade.h"

namespace {

// One section of 8192 bytes for area type 1 at 0x10000, for the default simulated product.
std::vector<std::uint8_t> OneSectionPackage() {
  // The product must match the simulated device's, or the run would end with a mismatch instead of
  // writing.
  return velora::test::BuildPackage(velora::test::SIM_DEFAULT_PRODUCT,
                                    {velora::test::PatternSection(0x10000, 1, 8192)});
}

// Collects what the callback reports. The mutex guards both lists, and every value other than
// progress counts as a final event and wakes the waiting test.
struct Events {
  static void VELORA_CALLBACK Callback(void* user, UpgradeMsgType type, std::int32_t value) {
    auto* self = static_cast<Events*>(user);
    std::lock_guard lock(self->mutex);
    if (type == UPGRADE_MSG_PROGRESS) {
      self->progress.push_back(value);
    } else {
      self->finals.push_back(type);
      self->done.notify_all();
    }
  }
  std::mutex mutex;
  std::condition_variable done;
  std::vector<std::int32_t> progress;
  std::vector<UpgradeMsgType> finals;
};

// Makes the file check and the device queries on the open context before the start, then runs the
// upgrade on that same context.
TEST(SharedLibrary, ChecksQueriesAndUpgradesThroughTheExportedFunctions) {
  const velora::test::ScratchFile file(OneSectionPackage());

  Events events;
  void* ctx = upgrade_OpenDevice(L"sim:app=shared,odm=5", file.WidePath().c_str(),
                                 &Events::Callback, &events);
  ASSERT_NE(ctx, nullptr);
  EXPECT_TRUE(upgrade_CheckFile(ctx));
  EXPECT_EQ(upgrade_GetPercent(ctx), 0);
  DeviceProductType type = DEVICE_PRODUCT_UNKNOWN;
  EXPECT_EQ(upgrade_GetDevType(ctx, &type), 0);
  EXPECT_EQ(type, DEVICE_PRODUCT_KNOWN);
  char text32[32] = {};
  DeviceODMType odm{};
  EXPECT_EQ(upgrade_GetAppInfo(ctx, text32, &odm), 0);
  EXPECT_STREQ(text32, "shared");
  // Both answers come from the device path: app=shared gives the text and odm=5 this number.
  EXPECT_EQ(static_cast<std::uint32_t>(odm), 5u);

  ASSERT_EQ(upgrade_Start(ctx), 0);
  {
    std::unique_lock lock(events.mutex);
    // The predicate covers a final event that arrived before the wait began as well as spurious
    // wake-ups; the time limit keeps a stuck run from blocking the test program.
    ASSERT_TRUE(events.done.wait_for(lock, std::chrono::seconds(60),
                                     [&] { return !events.finals.empty(); }));
  }
  EXPECT_EQ(events.finals, std::vector<UpgradeMsgType>{UPGRADE_MSG_OK});
  // Two erases and two writes of 4096 bytes each, weighted 30 to 70.
  EXPECT_EQ(events.progress, (std::vector<std::int32_t>{15, 30, 65, 100}));
  EXPECT_EQ(upgrade_GetPercent(ctx), 100);
  // Stopping a run that has already ended still reports success.
  EXPECT_EQ(upgrade_Stop(ctx), 0);
  upgrade_CloseDevice(ctx);
  // Closing a null context has to be harmless.
  upgrade_CloseDevice(nullptr);
}

}  // namespace
