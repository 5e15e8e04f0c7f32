// Simulated boards attached to the local USB/IP virtual host controller (vhci-hcd): each one a
// socket pair whose one end the kernel takes as the device's connection, served on a thread.
// Boards are spread over the controllers two at a time (the kernel enumerates devices of
// different controllers in parallel). Linux only; attaching needs root.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/usbip/UsbipLink.h"

namespace velora::sim::usbip {

inline constexpr const char* VHCI_SYSFS = "/sys/devices/platform/vhci_hcd.0";

struct AttachedBoard {
  std::wstring simPath;
  std::uint32_t port = 0;  // the controller's port number, as its status file and detach take it
  std::string usbPath;     // "usb:3-1:0": where the host shows it
};

class VhciBoards {
 public:
  // Attaches one board per path. Null, with `problem` saying plainly what is missing (the
  // module, root, free ports) or which board could not be opened, when any fails; those
  // attached by then are detached again.
  static std::unique_ptr<VhciBoards> Attach(const std::vector<std::wstring>& paths,
                                            std::string& problem);
  ~VhciBoards();  // detaches every board still attached
  VhciBoards(const VhciBoards&) = delete;
  VhciBoards& operator=(const VhciBoards&) = delete;

  const std::vector<AttachedBoard>& Boards() const { return m_boards; }

  // Boards whose device is still served (not removed by a fault, not detached by the host).
  int Serving() const;

 private:
  VhciBoards() = default;
  void DetachAll();

  std::vector<AttachedBoard> m_boards;
  std::vector<std::unique_ptr<UsbipLink>> m_links;
};

}  // namespace velora::sim::usbip
