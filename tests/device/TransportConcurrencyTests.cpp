// Several threads on the transport: parallel devices, a close racing a request in flight,
// and requests to one device not holding up another.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <thread>

#include "FakeDriver.h"
#include "sim/Simulator.h"

namespace velora::device::test {
namespace {

// Holds every control request on "fake:slow" inside the driver until released.
class Gate {
 public:
  // Announces the arrival, then blocks. The wait releases the lock while it sleeps, which lets the
  // other two methods get in. Once the gate is open it stays open, so later calls pass straight
  // through.
  void WaitInside() {
    std::unique_lock lock(m_lock);
    m_inside = true;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return m_open; });
  }
  // The flag is never reset, so an arrival before this call is not missed: the predicate is
  // already true and the wait returns at once.
  void WaitUntilSomeoneIsInside() {
    std::unique_lock lock(m_lock);
    m_changed.wait(lock, [this] { return m_inside; });
  }
  void Open() {
    std::lock_guard lock(m_lock);
    m_open = true;
    m_changed.notify_all();
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_inside = false;
  bool m_open = false;
};

// Puts the gate into the fake driver's answer function. A test starts a request on "fake:slow" in
// another thread, waits until it is inside the driver, checks what other threads can still do, and
// then opens the gate.
class TransportThreads : public FakeDriverTest {
 protected:
  void SetUp() override {
    FakeDriverTest::SetUp();
    m_driver.answer = [this](const DriverCall& call) {
      // Only control requests are held. Descriptor reads go on to the default answer even for
      // "fake:slow"; otherwise opening that device could block the test's own thread before anyone
      // could open the gate.
      if (call.code == IOCTL_CONTROL_REQUEST && call.path == L"fake:slow") m_gate.WaitInside();
      return m_driver.DefaultAnswer(call);
    };
  }
  void TearDown() override {
    m_gate.Open();  // never leave a thread stuck in the driver
    FakeDriverTest::TearDown();
  }
  Gate m_gate;
};

TEST_F(TransportThreads, CloseWaitsForTheRequestInFlightAndTheHandleThenGoesStale) {
  CDfuDevice* device = OpenFake(L"fake:slow");
  ASSERT_NE(device, nullptr);
  // The async policy forces a real thread. A deferred task would run only at get(), and the wait
  // for someone inside the gate would never end.
  std::future<DeviceStatus> request = std::async(std::launch::async, [device] {
    TransferRequest status = MakeRequest(TRANSFER_DEVICE_TO_HOST, 1, 1);
    std::uint8_t byte = 0;
    return DeviceRequest(device, &status, &byte);
  });
  m_gate.WaitUntilSomeoneIsInside();

  std::future<DeviceStatus> close =
      std::async(std::launch::async, [device] { return DeviceClose(device); });
  // The close takes the device out of the registry at once, but may not close the driver
  // interface under the request.
  while (DeviceRegistryCount() != m_registered) std::this_thread::yield();
  // The registry entry is already gone here, yet the close must still be blocked. A timeout is
  // therefore the expected result, and the driver's close count stays at 0 until the gate opens.
  EXPECT_EQ(close.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  EXPECT_EQ(m_driver.Closed(), 0);

  m_gate.Open();
  EXPECT_EQ(request.get(), DEV_OK);
  EXPECT_EQ(close.get(), DEV_OK);
  EXPECT_EQ(m_driver.Closed(), 1);

  // The pointer is now only a stale handle: the request must be refused as a bad parameter, not as
  // a device that is not open.
  TransferRequest status = MakeRequest(TRANSFER_DEVICE_TO_HOST, 1, 1);
  std::uint8_t byte = 0;
  EXPECT_EQ(DeviceRequest(device, &status, &byte), DEV_BAD_PARAMETER);
}

TEST_F(TransportThreads, OtherDevicesAndOpensProceedWhileOneRequestIsInTheDriver) {
  CDfuDevice* slow = OpenFake(L"fake:slow");
  CDfuDevice* quick = OpenFake(L"fake:quick");
  std::future<DeviceStatus> stuck = std::async(std::launch::async, [slow] {
    TransferRequest status = MakeRequest(TRANSFER_DEVICE_TO_HOST, 1, 1);
    std::uint8_t byte = 0;
    return DeviceRequest(slow, &status, &byte);
  });
  m_gate.WaitUntilSomeoneIsInside();

  // Uses a device opened earlier and also opens a new one, so both looking up a handle and adding
  // one are tried while the slow request is held.
  std::future<bool> others = std::async(std::launch::async, [quick] {
    TransferRequest status = MakeRequest(TRANSFER_DEVICE_TO_HOST, 1, 1);
    std::uint8_t byte = 0;
    CDfuDevice* third = nullptr;
    const bool ok = DeviceRequest(quick, &status, &byte) == DEV_OK &&
                    DeviceOpen(L"fake:third", &third) == DEV_OK &&
                    DeviceRequest(third, &status, &byte) == DEV_OK;
    DeviceClose(third);
    return ok;
  });
  // If the registry were locked during driver I/O this would wait for the gate forever.
  ASSERT_EQ(others.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_TRUE(others.get());

  m_gate.Open();
  EXPECT_EQ(stuck.get(), DEV_OK);
  DeviceClose(slow);
  DeviceClose(quick);
}

TEST(TransportThreadsOnSim, ManyThreadsOpenRequestAndCloseTheirOwnDevices) {
  // Simulated devices outlive their handles, so flash left by an earlier test under the same path
  // could otherwise show up in the checks below.
  velora::sim::ForgetAllDevices();
  const std::size_t registered = DeviceRegistryCount();
  constexpr int THREADS = 8;
  constexpr int ROUNDS = 6;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([t, &failures] {
      // The product number differs per thread, which gives each its own simulated device. The
      // check after the join builds the same string to find it again.
      const std::wstring path = L"sim:write_delay_us=200,product=" + std::to_wstring(t);
      for (int round = 0; round < ROUNDS; ++round) {
        CDfuDevice* device = nullptr;
        if (DeviceOpen(path.c_str(), &device) != DEV_OK) {
          ++failures;
          continue;
        }
        // Each round has its own 256-byte block, from 0 to 1280, so no round erases another's data
        // and the 16-bit casts below lose nothing.
        const auto address = static_cast<std::uint32_t>(round * 256);
        TransferRequest erase =
            MakeRequest(TRANSFER_HOST_TO_DEVICE, 5, 4, 0x0100, static_cast<std::uint16_t>(address));
        // In little-endian order these bytes read as 256, the size of the write that follows.
        Bytes count = {0x00, 0x01, 0x00, 0x00};
        TransferRequest write = MakeRequest(TRANSFER_HOST_TO_DEVICE, 3, 256, 0x0100,
                                            static_cast<std::uint16_t>(address));
        // The fill byte identifies thread and round: thread 3 in round 2 writes 50 at offset 512.
        // The largest value is 7 * 16 + 5 = 117, so it fits a byte and no two blocks share one.
        Bytes data(256, static_cast<std::uint8_t>(t * 16 + round));
        TransferRequest status = MakeRequest(TRANSFER_DEVICE_TO_HOST, 1, 1);
        // Starts non-zero, so a status request that reports success without writing the byte still
        // counts as a failure.
        std::uint8_t byte = 0xFF;
        if (DeviceRequest(device, &erase, count.data()) != DEV_OK) ++failures;
        if (DeviceRequest(device, &write, data.data()) != DEV_OK) ++failures;
        if (DeviceRequest(device, &status, &byte) != DEV_OK || byte != 0) ++failures;
        DeviceClose(device);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(DeviceRegistryCount(), registered);
  for (int t = 0; t < THREADS; ++t) {
    const std::wstring path = L"sim:write_delay_us=200,product=" + std::to_wstring(t);
    for (int round = 0; round < ROUNDS; ++round) {
      // Read after every handle was closed, so this also shows that the flash contents survive the
      // close. Data that crossed between devices would appear as another thread's fill byte.
      EXPECT_EQ(
          velora::sim::FindDevice(path)->ReadFlash(1, static_cast<std::uint32_t>(round * 256), 256),
          Bytes(256, static_cast<std::uint8_t>(t * 16 + round)));
    }
  }
  velora::sim::ForgetAllDevices();
}

TEST(TransportThreadsOnSim, ClosesRacingRequestsOnOneDevice) {
  velora::sim::ForgetAllDevices();
  const std::size_t registered = DeviceRegistryCount();
  // Where the close lands among the requests varies from run to run, so the race is repeated with
  // a fresh handle each time.
  for (int round = 0; round < 20; ++round) {
    CDfuDevice* device = nullptr;
    ASSERT_EQ(DeviceOpen(L"sim:write_delay_us=100", &device), DEV_OK);
    std::atomic<bool> go{false};
    std::vector<std::thread> requesters;
    std::atomic<int> unexpected{0};
    for (int t = 0; t < 3; ++t) {
      requesters.emplace_back([device, &go, &unexpected] {
        while (!go) std::this_thread::yield();
        for (int i = 0; i < 20; ++i) {
          TransferRequest write = MakeRequest(TRANSFER_HOST_TO_DEVICE, 3, 1, 0x0100, 0);
          std::uint8_t data = 0xFF;
          const DeviceStatus status = DeviceRequest(device, &write, &data);
          // Before the close: done; racing it: not open; after it: an unknown handle.
          if (status != DEV_OK && status != DEV_NOT_OPEN && status != DEV_BAD_PARAMETER)
            ++unexpected;
        }
      });
    }
    // Releases the three requesters together. The short sleep after it gives them time to get
    // requests under way before the close.
    go = true;
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    EXPECT_EQ(DeviceClose(device), DEV_OK);
    // The threads hold references to go and unexpected, which are locals of this round, so they
    // must end before the round does.
    for (std::thread& thread : requesters) thread.join();
    EXPECT_EQ(unexpected.load(), 0);
    EXPECT_EQ(DeviceRegistryCount(), registered);
  }
  // An empty registry does not prove that the driver side was closed, so the simulator's own count
  // of open interfaces is checked too.
  EXPECT_EQ(velora::sim::FindDevice(L"sim:write_delay_us=100")->OpenInterfaces(), 0);
  velora::sim::ForgetAllDevices();
}

}  // namespace
}  // namespace velora::device::test
