// One USB control transfer as a caller describes it. The record has exactly the layout of the
// 20-byte header handed to the driver (little-endian fields).
#pragma once

#include <cstdint>

// Request-block function code of a class request addressed to an interface.
inline constexpr std::uint16_t URB_FUNCTION_CLASS_INTERFACE = 27;

inline constexpr std::uint32_t TRANSFER_DEVICE_TO_HOST = 1;
inline constexpr std::uint32_t TRANSFER_HOST_TO_DEVICE = 0;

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
