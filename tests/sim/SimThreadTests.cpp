// Several threads on simulated devices at once, and the per-request delays.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include "SimTestSupport.h"

namespace velora::sim::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using SimThreads = SimTest;

TEST_F(SimThreads, ParallelDevicesAndParallelRequestsOnOneDevice) {
  constexpr int THREADS = 6;
  constexpr std::uint32_t BLOCKS = 24;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  // Threads 0-2 each open a device of their own; 3-5 share the one interface of another (a
  // device is open once at a time), each in its own area range.
  SimPort shared(L"sim:product=99");
  ASSERT_TRUE(shared.IsOpen());
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([t, &failures, &shared] {
      std::optional<SimPort> own;
      if (t < 3) own.emplace(L"sim:product=" + std::to_wstring(t));
      SimPort& port = own ? *own : shared;
      for (std::uint32_t block = 0; block < BLOCKS; ++block) {
        const std::uint32_t address = static_cast<std::uint32_t>(t) * 0x100000 + block * 256;
        if (port.Erase(1, address, 256).error != 0) ++failures;
        if (port.Write(1, address, Bytes(256, static_cast<std::uint8_t>(t + block))).error != 0)
          ++failures;
        if (port.In(1, 1).error != 0) ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  for (int t = 0; t < THREADS; ++t) {
    const std::wstring path = t < 3 ? L"sim:product=" + std::to_wstring(t) : L"sim:product=99";
    for (std::uint32_t block = 0; block < BLOCKS; ++block) {
      const std::uint32_t address = static_cast<std::uint32_t>(t) * 0x100000 + block * 256;
      ASSERT_EQ(FindDevice(path)->ReadFlash(1, address, 256),
                Bytes(256, static_cast<std::uint8_t>(t + block)));
    }
  }
}

TEST_F(SimThreads, DelaysHappenInsideTheRequest) {
  SimPort port(L"sim:erase_delay_us=20000,write_delay_us=30000");
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(port.Erase(1, 0, 1).error, 0u);
  const auto erased = std::chrono::steady_clock::now();
  ASSERT_EQ(port.Write(1, 0, {0}).error, 0u);
  const auto written = std::chrono::steady_clock::now();
  EXPECT_GE(erased - started, std::chrono::milliseconds(20));
  EXPECT_GE(written - erased, std::chrono::milliseconds(30));
}

TEST_F(SimThreads, ASlowDeviceDoesNotHoldUpAnother) {
  SimPort slow(L"sim:write_delay_us=2000000");
  std::atomic<bool> slowDone{false};
  std::thread writer([&] {
    slow.Write(1, 0, {0});
    slowDone = true;
  });
  // Give the slow write time to get inside its delay; then a second device (made, opened and
  // used meanwhile) must be served before the first one finishes.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  SimPort other(L"sim:product=1");
  ASSERT_TRUE(other.IsOpen());
  EXPECT_EQ(other.Write(1, 0, {0}).error, 0u);
  EXPECT_EQ(other.Status(), 0);
  EXPECT_FALSE(slowDone.load());  // the other device finished first
  writer.join();
  EXPECT_TRUE(slowDone.load());
}

}  // namespace
}  // namespace velora::sim::test
