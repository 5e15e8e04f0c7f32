// velora_device_list and velora_watch: what the C interface's device functions hand out.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/discovery/DeviceDiscovery.h"
#include "velora/velora.h"

struct velora_device_list {
  struct Device {
    std::array<std::string, 6> texts;  // UTF-8, indexed by VELORA_DEVICE_PATH ... PORT
    std::uint16_t vid = 0;
    std::uint16_t pid = 0;
  };
  std::vector<Device> m_devices;
};

struct velora_watch {
  std::unique_ptr<velora::discovery::DeviceDiscovery> m_discovery;
};

namespace velora::c_api {

// Lists the present devices through `discovery` into a new list for the caller.
std::int32_t ListInto(discovery::DeviceDiscovery& discovery, velora_device_list** list);

}  // namespace velora::c_api
