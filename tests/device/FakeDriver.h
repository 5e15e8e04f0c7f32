// A scripted driver back-end for the transport tests: it records every I/O control request
// with its input bytes and answers as the test's script says. Installed for every path that
// does not start with "sim:" while a FakeDriverTest runs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "device/DeviceTransport.h"
#include "device/backends/DriverBackends.h"
#include "device/backends/DriverInterface.h"

namespace velora::device::test {

using Bytes = std::vector<std::uint8_t>;

struct DriverCall {
  std::wstring path;
  std::uint32_t code = 0;
  Bytes input;
  bool inputNull = true;
  std::uint32_t outSize = 0;
  bool outputNull = true;
};

struct DriverAnswer {
  bool ok = true;
  std::uint32_t error = 0;                // last-error value of a refused call
  Bytes bytes;                            // written to the output (cut to its size)
  std::optional<std::uint32_t> returned;  // byte count reported; default: bytes written
};

inline Bytes DeviceDescriptorWith(std::uint8_t configs) {
  Bytes d(18, 0);
  d[0] = 18;
  d[1] = 1;
  d[17] = configs;
  return d;
}

class FakeDriver {
 public:
  // Answers every call; the default is a well-behaved device with `configs` configurations
  // whose control requests move exactly the bytes asked for.
  std::function<DriverAnswer(const DriverCall&)> answer;
  std::uint8_t configs = 1;
  bool refuseOpen = false;
  std::uint32_t openError = 2;

  DriverAnswer DefaultAnswer(const DriverCall& call) const {
    switch (call.code) {
      case IOCTL_GET_DEVICE_DESCRIPTOR: return {true, 0, DeviceDescriptorWith(configs), {}};
      case IOCTL_GET_CONFIG_DESCRIPTOR: return {true, 0, Bytes(27, 0x0C), {}};
      default: return {true, 0, Bytes(call.outSize, 0xA5), {}};
    }
  }

  std::vector<DriverCall> Calls() const {
    std::lock_guard guard(m_lock);
    return m_calls;
  }
  std::vector<DriverCall> CallsWithCode(std::uint32_t code) const {
    std::vector<DriverCall> matching;
    for (const DriverCall& call : Calls()) {
      if (call.code == code) matching.push_back(call);
    }
    return matching;
  }
  int Opened() const {
    std::lock_guard guard(m_lock);
    return m_opened;
  }
  int Closed() const {
    std::lock_guard guard(m_lock);
    return m_closed;
  }

  std::unique_ptr<DriverInterface> Open(const wchar_t* path);

 private:
  class Interface;
  friend class Interface;

  mutable std::mutex m_lock;
  std::vector<DriverCall> m_calls;
  int m_opened = 0;
  int m_closed = 0;
};

class FakeDriver::Interface final : public DriverInterface {
 public:
  Interface(FakeDriver& driver, std::wstring path) : m_driver(driver), m_path(std::move(path)) {}
  ~Interface() override {
    std::lock_guard guard(m_driver.m_lock);
    ++m_driver.m_closed;
  }

  bool IoControl(std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                 std::uint32_t outSize, std::uint32_t* returned) override {
    DriverCall call{m_path, code, {}, in == nullptr, outSize, out == nullptr};
    if (in != nullptr) {
      const auto* bytes = static_cast<const std::uint8_t*>(in);
      call.input.assign(bytes, bytes + inSize);
    }
    {
      std::lock_guard guard(m_driver.m_lock);
      m_driver.m_calls.push_back(call);
    }
    const DriverAnswer answer =
        m_driver.answer ? m_driver.answer(call) : m_driver.DefaultAnswer(call);
    if (!answer.ok) {
      SetDriverLastError(answer.error);
      return false;
    }
    const std::size_t count = std::min<std::size_t>(answer.bytes.size(), outSize);
    if (count != 0) std::memcpy(out, answer.bytes.data(), count);
    *returned = answer.returned.value_or(static_cast<std::uint32_t>(count));
    return true;
  }

 private:
  FakeDriver& m_driver;
  std::wstring m_path;
};

inline std::unique_ptr<DriverInterface> FakeDriver::Open(const wchar_t* path) {
  {
    std::lock_guard guard(m_lock);
    if (refuseOpen) {
      SetDriverLastError(openError);
      return nullptr;
    }
    ++m_opened;
  }
  return std::make_unique<Interface>(*this, path);
}

// Installs a fresh FakeDriver for the test and checks that the test closed what it opened.
class FakeDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_registered = DeviceRegistryCount();
    SetDriverInterfaceFactory([this](const wchar_t* path) { return m_driver.Open(path); });
  }
  void TearDown() override {
    SetDriverInterfaceFactory({});
    EXPECT_EQ(DeviceRegistryCount(), m_registered) << "a test left a device open";
  }

  // Opens "fake:<name>" and expects success.
  CDfuDevice* OpenFake(const wchar_t* path = L"fake:device") {
    CDfuDevice* device = nullptr;
    EXPECT_EQ(DeviceOpen(path, &device), DEV_OK);
    return device;
  }

  FakeDriver m_driver;
  std::size_t m_registered = 0;
};

inline TransferRequest MakeRequest(std::uint32_t direction, std::uint8_t request,
                                   std::uint32_t length, std::uint16_t value = 0,
                                   std::uint16_t index = 0) {
  return TransferRequest{
      URB_FUNCTION_CLASS_INTERFACE, 0, direction, request, 0, value, index, 0, length};
}

}  // namespace velora::device::test
