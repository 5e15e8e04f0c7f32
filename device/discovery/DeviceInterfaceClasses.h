// Device-interface classes that the program lists and watches. Windows only.
#pragma once

#include <windows.h>

namespace velora::discovery {

// Exposed by the DFU driver for a device in bootloader mode: listed, and watched for
// arrival and removal.
inline constexpr GUID GUID_DEVINTERFACE_DFU = {
    0x3FE809AB, 0xFB91, 0x4CB5, {0xA6, 0x43, 0x69, 0x67, 0x0D, 0x52, 0x36, 0x6E}};

// Only watched: its arrivals and removals rebuild the list; its devices are never listed.
inline constexpr GUID GUID_DEVINTERFACE_SECONDARY = {
    0xCB979912, 0x5029, 0x420A, {0xAE, 0xB1, 0x34, 0xFC, 0x0A, 0x7D, 0x57, 0x26}};

}  // namespace velora::discovery
