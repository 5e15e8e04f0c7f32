// The shared library as another program sees it: only the public header, the nine functions
// imported by name, a simulated device reached through the library's own transport.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "velora/upgrade.h"

namespace {

void PutU32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// One section of 8192 bytes for area type 1 at 0x10000, for the default simulated product.
std::vector<std::uint8_t> OneSectionPackage() {
  std::vector<std::uint8_t> bytes;
  PutU32(bytes, 0xBB7863D1);
  PutU32(bytes, 0xAABB0011);
  PutU32(bytes, 0);
  PutU32(bytes, 1);
  PutU32(bytes, 0xBB7863DD);
  PutU32(bytes, 0x10000);
  PutU32(bytes, 8192);
  PutU32(bytes, 1);
  bytes.resize(bytes.size() + 16, 0x42);
  for (int i = 0; i < 8192; ++i) bytes.push_back(static_cast<std::uint8_t>(i * 3));
  return bytes;
}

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

TEST(SharedLibrary, ChecksQueriesAndUpgradesThroughTheExportedFunctions) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("velora-shared-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path file = dir / "package.bin";
  {
    const std::vector<std::uint8_t> bytes = OneSectionPackage();
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  Events events;
  void* ctx = upgrade_OpenDevice(L"sim:app=shared,odm=5", file.wstring().c_str(), &Events::Callback, &events);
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
  EXPECT_EQ(static_cast<std::uint32_t>(odm), 5u);

  ASSERT_EQ(upgrade_Start(ctx), 0);
  {
    std::unique_lock lock(events.mutex);
    ASSERT_TRUE(events.done.wait_for(lock, std::chrono::seconds(60), [&] { return !events.finals.empty(); }));
  }
  EXPECT_EQ(events.finals, std::vector<UpgradeMsgType>{UPGRADE_MSG_OK});
  EXPECT_EQ(events.progress, (std::vector<std::int32_t>{15, 30, 65, 100}));
  EXPECT_EQ(upgrade_GetPercent(ctx), 100);
  EXPECT_EQ(upgrade_Stop(ctx), 0);
  upgrade_CloseDevice(ctx);
  upgrade_CloseDevice(nullptr);

  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

}  // namespace
