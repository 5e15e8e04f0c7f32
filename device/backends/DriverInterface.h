// The driver seam: everything the transport hands to a device driver, and nothing more.
//
// A back-end opens a device-interface path and carries the three synchronous I/O control
// requests of DriverProtocol.h on it. Which back-end opens a path is decided by one table of
// path prefixes (DriverBackends.h): "usb:" the libusb back-end (Linux builds), "sim:" the
// simulated bootloader when the program links it, anything else the platform's DFU driver.
//
// Thread rules: one DriverInterface is used by one thread at a time (the transport holds the
// device's lock around every call); different interfaces may be used concurrently.
#pragma once

#include <cstdint>

#include "device/protocol/DriverProtocol.h"

namespace velora {

class DriverInterface {
 public:
  virtual ~DriverInterface() = default;  // closes the interface

  // Issues one I/O control request and blocks until the driver completes it. Returns false
  // when the driver refuses it; the reason is then in DriverLastError(). On success
  // *returned holds the number of bytes written to `out`.
  virtual bool IoControl(std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                         std::uint32_t outSize, std::uint32_t* returned) = 0;

  // Whether IOCTL_CONTROL_REQUEST could carry this transfer at all: the last-error value it
  // would be refused with before anything is sent, or 0. Lets a caller learn the platform's
  // limits before it changes the device. Optional: a back-end without limits keeps this one.
  virtual std::uint32_t RequestRefusal(const TransferRequest& /*request*/) const { return 0; }
};

// The last-error value of the calling thread: the platform's own (GetLastError) on Windows;
// elsewhere one kept per thread by the back-ends. Neither the transport nor the engine sets it.
std::uint32_t DriverLastError();
void SetDriverLastError(std::uint32_t error);

}  // namespace velora
