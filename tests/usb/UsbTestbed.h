// Emulated USB devices for tests of the real libusb back-end: umockdev makes device nodes and
// sysfs entries that libusb (in this process and in child processes started with this
// process's environment) takes for real hardware, and this testbed answers their usbfs
// requests with a simulated bootloader behind each device.
//
// The test binary must run under umockdev-wrapper (tests/usb/CMakeLists.txt does that).
// Class requests to an interface reach the simulated bootloader of `simPath` as the driver's
// control request; GET_DESCRIPTOR reads are answered from the emulated descriptors. A stall
// (the simulator refuses) completes the URB with -EPIPE, a removed device fails every
// request with ENODEV, and with HoldTransfers a request is never answered until libusb
// gives up and discards it (a time-out).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velora::usb::test {

struct EmulatedInterface {
  std::uint8_t number = 0;
  std::uint8_t interfaceClass = 0xFE;
  std::uint8_t subclass = 0x01;
};

struct EmulatedDevice {
  std::string portChain;  // "1-2", "1-1.3": the sysfs name, which also gives the bus
  std::uint16_t vid = 0x1209;
  std::uint16_t pid = 0x0001;
  std::uint8_t deviceClass = 0;  // 9 for a hub
  std::vector<EmulatedInterface> interfaces = {EmulatedInterface{}};
  std::string manufacturer = "Velora";
  std::string product = "Velora bootloader";
  std::string serial;
  std::wstring simPath = L"sim:";  // the simulated bootloader behind it; empty for a hub
};

// One control transfer as it reached an emulated device (the "wire").
struct WireTransfer {
  std::string portChain;
  std::uint8_t requestType = 0;
  std::uint8_t request = 0;
  std::uint16_t value = 0;
  std::uint16_t index = 0;
  std::uint16_t length = 0;
};

class UsbTestbed {
 public:
  UsbTestbed();  // fails the test (and skips nothing) when not under umockdev-wrapper
  ~UsbTestbed();
  UsbTestbed(const UsbTestbed&) = delete;
  UsbTestbed& operator=(const UsbTestbed&) = delete;

  // Adds a device and sends its "add" event. For a device behind a hub ("1-1.3") add the hub
  // ("1-1", deviceClass 9, no simPath) first.
  void Add(const EmulatedDevice& device);
  // Sends the "remove" event; from now on every request to it fails with ENODEV.
  void Remove(const std::string& portChain);

  // While true, control transfers to the device are never completed (libusb times out).
  void HoldTransfers(const std::string& portChain, bool hold);

  // The device descriptor followed by the configuration descriptor, as emulated.
  std::vector<std::uint8_t> Descriptors(const std::string& portChain) const;

  // Every control transfer that reached any emulated device, in order.
  std::vector<WireTransfer> Wire() const;
  void ClearWire();

  struct State;

 private:
  std::unique_ptr<State> m_state;
};

}  // namespace velora::usb::test
