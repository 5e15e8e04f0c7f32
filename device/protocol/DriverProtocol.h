// The driver's binary interface, shared by the transport and every driver back-end: the three
// I/O control codes, the 20-byte request record, and the last-error values a back-end reports.
// Header only, no platform headers: a back-end outside device/ (the simulator) includes it
// without linking the transport.
#pragma once

#include <cstdint>

namespace velora {

// Control codes: device type 0x22, functions 0x801, 0x802 and 0x805, buffered, any access.
inline constexpr std::uint32_t IOCTL_GET_CONFIG_DESCRIPTOR =
    0x222004;  // in: 1 byte index; out: <= 512 bytes
inline constexpr std::uint32_t IOCTL_GET_DEVICE_DESCRIPTOR = 0x222008;  // in: none; out: 18 bytes
inline constexpr std::uint32_t IOCTL_CONTROL_REQUEST = 0x222014;  // in: TransferRequest + payload

// Request-block function code of a class request addressed to an interface.
inline constexpr std::uint16_t URB_FUNCTION_CLASS_INTERFACE = 27;

inline constexpr std::uint32_t TRANSFER_DEVICE_TO_HOST = 1;
inline constexpr std::uint32_t TRANSFER_HOST_TO_DEVICE = 0;

// One USB control transfer as a caller describes it. The record has exactly the layout of the
// 20-byte header handed to the driver (little-endian fields).
struct TransferRequest {
  std::uint16_t function;   // 0: URB_FUNCTION_CLASS_INTERFACE for every request
  std::uint16_t reserved0;  // 2
  std::uint32_t direction;  // 4: 1 = device-to-host, anything else host-to-device
  std::uint8_t request;     // 8: bRequest of the setup stage
  std::uint8_t reserved1;   // 9
  std::uint16_t value;      // 10: wValue
  std::uint16_t index;      // 12: wIndex
  std::uint16_t reserved2;  // 14
  std::uint32_t length;     // 16: bytes in the data stage
};
static_assert(sizeof(TransferRequest) == 20, "the driver header is 20 bytes");

inline constexpr std::uint32_t TRANSFER_HEADER_SIZE = sizeof(TransferRequest);

// Last-error values of refused driver calls: the Windows codes of the same meaning, so that a
// caller sees the same value whichever back-end refused.
inline constexpr std::uint32_t DRIVER_ERROR_INVALID_FUNCTION = 1;  // unknown control code
inline constexpr std::uint32_t DRIVER_ERROR_FILE_NOT_FOUND = 2;    // no such device
inline constexpr std::uint32_t DRIVER_ERROR_ACCESS_DENIED = 5;     // no permission to open it
inline constexpr std::uint32_t DRIVER_ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr std::uint32_t DRIVER_ERROR_GEN_FAILURE = 31;  // the device stalled the request
inline constexpr std::uint32_t DRIVER_ERROR_INVALID_PARAMETER =
    87;                                                     // malformed path or input block
inline constexpr std::uint32_t DRIVER_ERROR_TIMEOUT = 121;  // the device did not answer in time
inline constexpr std::uint32_t DRIVER_ERROR_INSUFFICIENT_BUFFER = 122;  // output too small
inline constexpr std::uint32_t DRIVER_ERROR_INVALID_NAME = 123;         // malformed device path
inline constexpr std::uint32_t DRIVER_ERROR_BUSY = 170;        // the interface is held elsewhere
inline constexpr std::uint32_t DRIVER_ERROR_IO_DEVICE = 1117;  // any other transfer failure
inline constexpr std::uint32_t DRIVER_ERROR_DEVICE_NOT_CONNECTED =
    1167;  // removed during the transfer
// Application-defined (bit 29): the low byte of wIndex names no interface of the device, so
// Linux's USB stack would refuse the class request; the back-end refused it before sending.
inline constexpr std::uint32_t DRIVER_ERROR_INDEX_NOT_INTERFACE = 0x20000001;
// Application-defined: the data stage is longer than the platform's USB stack carries in one
// control transfer (4096 bytes through libusb on Linux); refused before sending.
inline constexpr std::uint32_t DRIVER_ERROR_TRANSFER_TOO_LARGE = 0x20000002;

}  // namespace velora
