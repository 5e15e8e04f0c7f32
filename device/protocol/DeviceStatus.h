// Result of every device-transport operation. Callers treat anything but DEV_OK as failure.
#pragma once

#include <cstdint>

namespace velora {

using DeviceStatus = std::uint32_t;

inline constexpr DeviceStatus DEV_OK = 0x12340000;
inline constexpr DeviceStatus DEV_BAD_PARAMETER =
    0x12340002;  // missing argument, no memory, unknown handle
inline constexpr DeviceStatus DEV_OPEN_FAILED = 0x12340005;  // the interface path did not open
inline constexpr DeviceStatus DEV_DESCRIPTOR_FAILED = 0x12340006;  // a descriptor request failed
inline constexpr DeviceStatus DEV_NOT_OPEN = 0x1234000B;           // request on a closed device
inline constexpr DeviceStatus DEV_REQUEST_FAILED =
    0x1234000C;  // transfer refused or wrong byte count

}  // namespace velora
