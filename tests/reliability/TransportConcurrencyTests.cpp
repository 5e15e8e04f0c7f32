// The device transport under concurrent use: requests racing the close of their device,
// two closes of one handle, and many threads opening, using and closing devices at once.
// Meant to run under ThreadSanitizer and AddressSanitizer as well as natively.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "device/DeviceTransport.h"
#include "sim/Simulator.h"

namespace velora::test {
namespace {

// Request codes put into TransferRequest::request; the simulated device answers the first with one
// byte and the second with twenty in these tests.
constexpr std::uint8_t REQ_GET_STATUS = 1;
constexpr std::uint8_t REQ_GET_PRODUCT = 2;

// Fields not set here stay zero through the empty initializer. `length` must not exceed the buffer
// later passed to DeviceRequest: 1 goes with a single byte, 20 with `reply[20]`.
TransferRequest InRequest(std::uint8_t request, std::uint32_t length) {
  TransferRequest r{};
  r.function = URB_FUNCTION_CLASS_INTERFACE;
  r.direction = TRANSFER_DEVICE_TO_HOST;
  r.request = request;
  r.length = length;
  return r;
}

// The registry count is checked before the simulated devices are forgotten: a handle that a test
// left open shows up as a count above zero. Forgetting at both ends keeps one test's devices out
// of the next.
class TransportConcurrency : public ::testing::Test {
 protected:
  void SetUp() override { sim::ForgetAllDevices(); }
  void TearDown() override {
    EXPECT_EQ(DeviceRegistryCount(), 0u);
    sim::ForgetAllDevices();
  }
};

// Three threads send status requests on one handle until they see DEV_BAD_PARAMETER, while the
// main thread closes it in their midst. If the close left the handle known to the registry, the
// requesters would not stop and the joins would hang.
TEST_F(TransportConcurrency, CloseRacingRequestsNeverLetsARequestUseAFreedDevice) {
  const std::wstring path = L"sim:info1=close race";
  const auto device = sim::FindDevice(path);
  ASSERT_NE(device, nullptr);
  const TransferRequest status = InRequest(REQ_GET_STATUS, 1);

  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    CDfuDevice* handle = nullptr;
    ASSERT_EQ(DeviceOpen(path.c_str(), &handle), DEV_OK);

    constexpr int REQUESTERS = 3;
    // Counts the requests of all threads together. The close waits for 3 * 3 = 9 of them, which
    // shows that traffic is flowing, not that each thread has sent three.
    std::atomic<int> requestsDone{0};
    // Sized before the threads start and not resized after. Each thread inserts only into its own
    // element and the main thread reads after the joins, so no lock is needed.
    std::vector<std::set<DeviceStatus>> seen(REQUESTERS);
    std::vector<std::thread> requesters;
    for (int t = 0; t < REQUESTERS; ++t) {
      requesters.emplace_back([&, t] {
        // Until the registry no longer knows the handle: then every later request is refused.
        for (;;) {
          std::uint8_t byte = 0xEE;
          const DeviceStatus result = DeviceRequest(handle, &status, &byte);
          seen[t].insert(result);
          requestsDone.fetch_add(1);
          if (result == DEV_BAD_PARAMETER) break;
        }
      });
    }
    while (requestsDone.load() < 3 * REQUESTERS) std::this_thread::yield();
    EXPECT_EQ(DeviceClose(handle), DEV_OK);
    for (auto& thread : requesters) thread.join();

    for (const auto& results : seen) {
      for (const DeviceStatus result : results) {
        EXPECT_TRUE(result == DEV_OK || result == DEV_BAD_PARAMETER || result == DEV_NOT_OPEN)
            << std::hex << "unexpected status 0x" << result;
      }
    }
    std::uint8_t byte = 0;
    EXPECT_EQ(DeviceRequest(handle, &status, &byte), DEV_BAD_PARAMETER);
    EXPECT_EQ(device->OpenInterfaces(), 0);
  }
}

TEST_F(TransportConcurrency, TwoThreadsClosingOneHandleCloseItOnce) {
  const std::wstring path = L"sim:info1=double close";
  const auto device = sim::FindDevice(path);
  ASSERT_NE(device, nullptr);
  for (int round = 0; round < 100; ++round) {
    CDfuDevice* handle = nullptr;
    ASSERT_EQ(DeviceOpen(path.c_str(), &handle), DEV_OK);
    // Both threads spin on this flag, so the two closes start close together instead of in the
    // order the threads were created.
    std::atomic<bool> go{false};
    DeviceStatus first = 0, second = 0;
    std::thread a([&] {
      while (!go.load()) std::this_thread::yield();
      first = DeviceClose(handle);
    });
    std::thread b([&] {
      while (!go.load()) std::this_thread::yield();
      second = DeviceClose(handle);
    });
    go.store(true);
    a.join();
    b.join();
    // The close that comes second must also report DEV_OK, so callers need not know who closed
    // first.
    EXPECT_EQ(first, DEV_OK);
    EXPECT_EQ(second, DEV_OK);
    EXPECT_EQ(device->OpenInterfaces(), 0);
    EXPECT_EQ(DeviceRegistryCount(), 0u);
  }
}

TEST_F(TransportConcurrency, ManyThreadsOpenUseAndCloseDevicesAtOnce) {
  // Two threads per path contend for each device: a device is open for one handle at a time,
  // so an open while the other thread holds it is refused as in use, and nothing else.
  const std::vector<std::wstring> paths = {L"sim:product=0x11110001,info1=many 1",
                                           L"sim:product=0x11110002,info1=many 2",
                                           L"sim:product=0x11110003,info1=many 3"};
  for (const auto& path : paths) ASSERT_NE(sim::FindDevice(path), nullptr);

  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  // Constructed at its final size, because atomics can be neither copied nor moved when a vector
  // grows.
  std::vector<std::atomic<int>> opened(paths.size());
  std::thread counter([&] {
    // Reads the registry while it changes.
    while (!stop.load()) {
      // Each of the 2 * 3 = 6 workers holds at most one handle, so a count above 6 can't be a real
      // state.
      if (DeviceRegistryCount() > 2 * paths.size()) failures.fetch_add(1);
      std::this_thread::yield();
    }
  });
  std::vector<std::thread> workers;
  for (std::size_t t = 0; t < 2 * paths.size(); ++t) {
    workers.emplace_back([&, t] {
      // With three paths, threads 0 and 3 share the first, 1 and 4 the second, 2 and 5 the third.
      const std::size_t which = t % paths.size();
      const TransferRequest product = InRequest(REQ_GET_PRODUCT, 20);
      for (int i = 0; i < 500; ++i) {
        CDfuDevice* handle = nullptr;
        if (DeviceOpen(paths[which].c_str(), &handle) != DEV_OK) {
          if (DeviceLastError() != sim::SIM_ERROR_BUSY) failures.fetch_add(1);
          continue;
        }
        opened[which].fetch_add(1);
        std::uint8_t reply[20] = {};
        // The product id comes back low byte first: 0x11110002 reads 02 00 11 11. For `which` = 1,
        // reply[0] must be 2, which proves that the right device answered.
        if (DeviceRequest(handle, &product, reply) != DEV_OK ||
            reply[0] != static_cast<std::uint8_t>(which + 1) || reply[3] != 0x11) {
          failures.fetch_add(1);
        }
        DeviceClose(handle);
      }
    });
  }
  // The counter is stopped only after the workers are done, so it samples the registry throughout
  // their run.
  for (auto& worker : workers) worker.join();
  stop.store(true);
  counter.join();
  EXPECT_EQ(failures.load(), 0);
  for (std::size_t which = 0; which < paths.size(); ++which) {
    // Without this, a run in which a path was refused as busy each time would pass unnoticed.
    EXPECT_GT(opened[which].load(), 0);
    EXPECT_EQ(sim::FindDevice(paths[which])->OpenInterfaces(), 0);
  }
}

}  // namespace
}  // namespace velora::test
