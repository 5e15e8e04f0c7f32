// Simulated boards offered to USB/IP clients over TCP (the standard device list and import
// requests), so that a USB/IP client on this or another machine attaches them. USB/IP has no
// authentication: whoever reaches the address can use the boards. Board n is listed with busid
// "1-n". One client at a time per board; a board is free again when its client disconnects.
// POSIX only.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/usbip/UsbipLink.h"
#include "sim/usbip/UsbipWire.h"

namespace velora::sim::usbip {

class UsbipServer {
 public:
  // Listens on `host` (a numeric IPv4 or IPv6 address) and `port` for the boards of `paths`.
  // Null, with `problem` saying why, when the address is taken or malformed, or a board cannot
  // be opened.
  static std::unique_ptr<UsbipServer> Listen(const std::string& host, std::uint16_t port,
                                             const std::vector<std::wstring>& paths,
                                             std::string& problem);
  ~UsbipServer();
  UsbipServer(const UsbipServer&) = delete;
  UsbipServer& operator=(const UsbipServer&) = delete;

  const std::vector<ExportedDevice>& Devices() const { return m_devices; }
  // The port listened on (the one given, or the system's choice for 0).
  std::uint16_t Port() const { return m_port; }

  // Accepts and serves clients until `stop` is set (checked a few times a second).
  void Run(const std::atomic<bool>& stop);

 private:
  UsbipServer() = default;
  void Handle(int fd);
  std::unique_ptr<UsbipLink> Import(int fd, const std::string& busid);

  int m_listen = -1;
  std::uint16_t m_port = 0;
  std::vector<std::wstring> m_paths;
  std::vector<ExportedDevice> m_devices;
  std::mutex m_lock;  // every member below
  std::vector<std::unique_ptr<UsbipLink>> m_links;
};

}  // namespace velora::sim::usbip
