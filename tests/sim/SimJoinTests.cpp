// A program reaches simulated devices only once it has asked the simulator to join the device
// layer. This program's main does not join (of the test programs that link the simulator, it
// alone keeps GoogleTest's own main), so each case sees the layer as a program that never asked
// would, then joins.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "device/backends/DriverBackends.h"
#include "device/discovery/OpenDiscovery.h"
#include "sim/backend/SimBackend.h"

namespace velora::sim::test {
namespace {

constexpr const wchar_t* DEVICE_PATH = L"sim:product=0xAABB0011";

void SetVariable(const char* name, const char* value) {
#ifdef _WIN32
  _putenv_s(name, value);
#else
  setenv(name, value, 1);
#endif
}

bool SimulatorReachable() {
  SetVariable(discovery::SIM_DEVICES_VARIABLE, "sim:product=0xAABB0011");
  const bool listed = discovery::OpenDiscovery() != nullptr;
  const bool opened = OpenDriverInterface(DEVICE_PATH) != nullptr;
  EXPECT_EQ(listed, opened) << "one of the two entries joined without the other";
  return listed && opened;
}

// Under Wine the whole program is one test, so the cases share one process: the first one
// that runs sees the layer before any join.
std::atomic<bool> g_joined{false};

TEST(SimJoin, SimulatedDevicesAreReachableOnlyAfterTheJoin) {
  if (!g_joined) EXPECT_FALSE(SimulatorReachable()) << "reachable before the join";
  ASSERT_TRUE(JoinDeviceLayer());
  g_joined = true;
  EXPECT_TRUE(SimulatorReachable());
}

TEST(SimJoin, ConcurrentJoinsEachReturnWithTheSimulatorInPlace) {
  if (!g_joined) EXPECT_FALSE(SimulatorReachable()) << "reachable before the join";
  constexpr int THREADS = 8;
  std::atomic<bool> go{false};
  std::atomic<int> reached{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < THREADS; ++i) {
    threads.emplace_back([&] {
      while (!go) std::this_thread::yield();
      // Each call returns only once the back-end is in the table, whoever made the first call.
      if (JoinDeviceLayer() && FindDriverBackend(DEVICE_PATH) != nullptr) ++reached;
    });
  }
  go = true;
  for (std::thread& thread : threads) thread.join();
  g_joined = true;
  EXPECT_EQ(reached, THREADS);
  EXPECT_TRUE(SimulatorReachable());
}

TEST(SimJoin, JoiningAgainKeepsTheOneBackEnd) {
  ASSERT_TRUE(JoinDeviceLayer());
  const DriverBackend* first = FindDriverBackend(DEVICE_PATH);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(JoinDeviceLayer());
  EXPECT_TRUE(JoinDeviceLayer());
  EXPECT_EQ(FindDriverBackend(DEVICE_PATH), first);
  // The prefix is held: a second back-end for it is refused.
  EXPECT_FALSE(RegisterDriverBackend({L"sim:", first->open}));
  g_joined = true;
}

}  // namespace
}  // namespace velora::sim::test
