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

// Every USB device: searched only for devices that --match names.
inline constexpr GUID GUID_DEVINTERFACE_USB_DEVICE = {
    0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};

}  // namespace velora::discovery
