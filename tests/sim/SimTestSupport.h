// Drives a simulated device the way the driver back-end does: one interface, raw I/O control
// requests with the 20-byte header, and small helpers for the bootloader requests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/ByteOrder.h"
#include "device/protocol/DriverProtocol.h"
#include "sim/Simulator.h"
#include "tests/support/files/ScratchFolder.h"

namespace velora::sim::test {

struct Transfer {
  std::uint32_t error = 0;  // 0 or a SIM_ERROR_ value
  // The count as the device reported it; Raw cuts only the reply to the buffer size, not this
  // number.
  std::uint32_t returned = 0;
  std::vector<std::uint8_t> reply;  // the first `returned` bytes of the output
};

inline std::vector<std::uint8_t> Le32(std::uint32_t v) {
  std::vector<std::uint8_t> bytes(4);
  base::StoreLE32(v, bytes.data());
  return bytes;
}

// Testing the offset against the size first keeps the subtraction from wrapping: with 3 bytes and
// offset 5, 3 - 5 would be a huge unsigned number and pass. The throw fails the test instead of
// reading past the reply.
inline std::uint32_t GetLe32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  if (at > bytes.size() || bytes.size() - at < 4) throw std::out_of_range("GetLe32 past the reply");
  return base::LoadLE32(bytes.data() + at);
}

// Packs the area into the high byte and address bits 16 to 23 into the low one. Area 1 at 0x010200
// gives 0x0101, and AddressIndex carries the remaining 0x0200. Address bits above 23 are dropped.
inline std::uint16_t AddressValue(std::uint8_t area, std::uint32_t address) {
  return static_cast<std::uint16_t>((area << 8) | ((address >> 16) & 0xFF));
}
inline std::uint16_t AddressIndex(std::uint32_t address) {
  return static_cast<std::uint16_t>(address);
}

// Owns one open interface. A failed open does not throw, so a test checks IsOpen or OpenError
// first; every request goes through Raw, which needs the interface to be open and not yet closed.
class SimPort {
 public:
  explicit SimPort(const std::wstring& path) {
    std::uint32_t error = 0;
    m_interface = OpenInterface(path, &error);
    m_openError = error;
  }
  bool IsOpen() const { return m_interface != nullptr; }
  std::uint32_t OpenError() const { return m_openError; }
  void Close() { m_interface.reset(); }

  // Empty buffers are passed as null pointers with size 0, so tests can also send requests without
  // input or output.
  Transfer Raw(std::uint32_t code, const std::vector<std::uint8_t>& in, std::uint32_t outSize) {
    Transfer t;
    std::vector<std::uint8_t> out(outSize);
    t.error = m_interface->IoControl(code, in.empty() ? nullptr : in.data(),
                                     static_cast<std::uint32_t>(in.size()),
                                     out.empty() ? nullptr : out.data(), outSize, &t.returned);
    // The smaller of the two sizes is used, so the reply never grows beyond what was allocated.
    out.resize(std::min<std::size_t>(t.returned, out.size()));
    t.reply = std::move(out);
    return t;
  }

  // Header and data travel in one input buffer. A host-to-device request appends its payload and
  // has no output. A device-to-host request appends `length` zero bytes as room for the data and
  // gets its answer in a separate output: In(1, 1) sends the header plus one byte and expects one
  // byte back.
  Transfer Control(bool deviceToHost, std::uint8_t request, std::uint16_t value,
                   std::uint16_t index, std::uint32_t length,
                   const std::vector<std::uint8_t>& payload = {}) {
    TransferRequest header{URB_FUNCTION_CLASS_INTERFACE,
                           0,
                           deviceToHost ? TRANSFER_DEVICE_TO_HOST : TRANSFER_HOST_TO_DEVICE,
                           request,
                           0,
                           value,
                           index,
                           0,
                           length};
    std::vector<std::uint8_t> in(sizeof header);
    std::memcpy(in.data(), &header, sizeof header);
    if (deviceToHost) {
      in.resize(in.size() + length, 0);
    } else {
      in.insert(in.end(), payload.begin(), payload.end());
    }
    return Raw(IOCTL_CONTROL_REQUEST, in, deviceToHost ? length : 0);
  }

  Transfer In(std::uint8_t request, std::uint32_t length, std::uint16_t value = 0,
              std::uint16_t index = 0) {
    return Control(true, request, value, index, length);
  }
  Transfer Out(std::uint8_t request, std::uint16_t value, std::uint16_t index,
               const std::vector<std::uint8_t>& payload) {
    return Control(false, request, value, index, static_cast<std::uint32_t>(payload.size()),
                   payload);
  }

  // The byte count is itself the payload, four little-endian bytes, so the transfer length is 4
  // however much is erased.
  Transfer Erase(std::uint8_t area, std::uint32_t address, std::uint32_t count) {
    return Out(5, AddressValue(area, address), AddressIndex(address), Le32(count));
  }
  Transfer Write(std::uint8_t area, std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
    return Out(3, AddressValue(area, address), AddressIndex(address), bytes);
  }
  // The status byte, or -1 when the status request failed.
  int Status() {
    // Checking the returned count as well as the error guarantees that reply[0] exists.
    const Transfer t = In(1, 1);
    return (t.error == 0 && t.returned == 1) ? t.reply[0] : -1;
  }

 private:
  std::unique_ptr<SimInterface> m_interface;
  std::uint32_t m_openError = 0;
};

// Every test starts and ends with no simulated device in the process.
class SimTest : public ::testing::Test {
 protected:
  // The devices are shared by the whole process, so clearing them beforehand also protects against
  // leftovers from tests that use no such fixture.
  void SetUp() override { ForgetAllDevices(); }
  void TearDown() override { ForgetAllDevices(); }
};

// A fresh directory for the test's files, removed afterwards.
class SimFileTest : public SimTest {
 protected:
  std::wstring WidePath(const std::wstring& name) const { return m_dir.wstring() + L"/" + name; }

  // Must be declared before m_dir: members are initialised in declaration order, and m_dir is a
  // reference obtained from this object.
  const velora::test::ScratchFolder m_scratch{"velora-sim"};
  const std::filesystem::path& m_dir = m_scratch.Path();
};

}  // namespace velora::sim::test
