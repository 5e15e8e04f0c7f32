// Discovery through the platform's device-setup interface (SetupAPI): the present device
// interfaces of the DFU class with their device descriptions, products, sockets, USB ids and
// serial numbers (see SetupApiRecord.h); with --match, also USB devices of the ids it names.
// Windows only.
//
// Arrivals and removals (for a command line that waits for devices) come to a hidden
// message-only window registered for the DFU and the secondary interface class. The window
// is made by the first WaitForChange, on the calling thread, which pumps its messages while
// it waits; a program that never waits (the main dialog has its own notifications) never
// makes one.
#pragma once

#include <memory>

#include "device/discovery/DeviceDiscovery.h"

namespace velora::discovery {

// The name of the hidden window's class (tests find the window by it).
inline constexpr const wchar_t* SETUPAPI_WATCH_WINDOW_CLASS = L"VeloraDeviceWatch";

class SetupApiDiscovery : public DeviceDiscovery {
 public:
  SetupApiDiscovery();
  ~SetupApiDiscovery() override;
  SetupApiDiscovery(const SetupApiDiscovery&) = delete;
  SetupApiDiscovery& operator=(const SetupApiDiscovery&) = delete;

  bool ListPresent(std::vector<DeviceInterface>& present) override;

  // Changed after an arrival or removal of a watched interface; Failed when the window or
  // its registration cannot be made.
  WaitResult WaitForChange(std::chrono::milliseconds timeout) override;
  void Wake() override;

 private:
  struct Watch;
  std::unique_ptr<Watch> m_watch;
};

}  // namespace velora::discovery
