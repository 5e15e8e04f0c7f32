// One connected stream socket carrying URBs for one simulated device, served on a thread of its
// own until the host closes the socket, the device is removed (the socket is closed then, which
// unplugs it from the host), the stream breaks the protocol, or Stop(). Linux and other POSIX
// systems.
#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "sim/usbip/SimUsbDevice.h"

namespace velora::sim::usbip {

class UsbipLink {
 public:
  // Takes the socket `fd` and the device; serving starts at once.
  UsbipLink(int fd, std::unique_ptr<SimUsbDevice> device);
  ~UsbipLink();  // Stop()
  UsbipLink(const UsbipLink&) = delete;
  UsbipLink& operator=(const UsbipLink&) = delete;

  // Shuts the socket down, waits for the thread and closes the device (its image files are
  // written back).
  void Stop();

  // False once serving has ended.
  bool Serving() const { return m_serving.load(); }

 private:
  void Serve();

  int m_fd;
  std::unique_ptr<SimUsbDevice> m_device;
  std::atomic<bool> m_serving{true};
  std::thread m_thread;
};

// Reads or writes exactly `size` bytes; false on end of stream or error.
bool ReadFull(int fd, void* buffer, std::size_t size);
bool WriteFull(int fd, const void* buffer, std::size_t size);

}  // namespace velora::sim::usbip
