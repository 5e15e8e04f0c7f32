// The bootloader's command set: one function per request, each one class-interface control
// transfer through the device transport. Replies are decoded little-endian from their bytes.
#pragma once

#include <cstdint>

#include "device/protocol/DeviceStatus.h"
#include "device/protocol/DriverProtocol.h"
#include "velora/upgrade.h"

namespace velora {

class CDfuDevice;

// The simulated bootloader keeps its own copy of these codes and sizes (sim/SimProtocol.h) on
// purpose: it checks this side independently instead of agreeing with it by construction.
inline constexpr std::uint8_t BOOT_REQ_GET_STATUS = 1;       // in: 1 status byte
inline constexpr std::uint8_t BOOT_REQ_GET_PRODUCT = 2;      // in: ProductReply
inline constexpr std::uint8_t BOOT_REQ_WRITE = 3;            // out: the block's data
inline constexpr std::uint8_t BOOT_REQ_ERASE = 5;            // out: u32 byte count
inline constexpr std::uint8_t BOOT_REQ_SECTION_INFO = 6;     // out: 16 sectionInfo bytes
inline constexpr std::uint8_t BOOT_REQ_GET_DEVICE_INFO = 9;  // in: DeviceInfoReply
inline constexpr std::uint8_t BOOT_REQ_GET_APP_INFO = 11;    // in: AppInfoReply

inline constexpr std::uint32_t PRODUCT_REPLY_SIZE = 20;
inline constexpr std::uint32_t DEVICE_INFO_REPLY_SIZE = 44;
inline constexpr std::uint32_t APP_INFO_REPLY_SIZE = 40;
inline constexpr std::uint32_t BOOT_SECTION_INFO_SIZE = 16;
inline constexpr std::uint32_t MAX_ERASE_COUNT = 4096;

inline constexpr std::uint32_t KNOWN_PRODUCT_ID = 0xAABB0011;
inline constexpr std::uint32_t DEVICE_INFO_SIGNATURE = 0x5B5A5B5A;
inline constexpr std::uint32_t APP_INFO_SIGNATURE = 0x675429AB;

inline constexpr std::uint32_t DEVICE_TEXT_SIZE = 32;       // first device text, app text
inline constexpr std::uint32_t DEVICE_SHORT_TEXT_SIZE = 8;  // second device text

// Result of BootGetDeviceInfo / BootGetAppInfo for a reply without its signature.
inline constexpr DeviceStatus BOOT_BAD_SIGNATURE = 0xFFFFFFFF;

struct ProductReply {
  std::uint32_t productId;  // offset 0
  std::uint32_t blockKiB1;  // offset 8: write block of area type 1, in KiB
  std::uint32_t blockKiB2;  // offset 16: write block of area type 2, in KiB
};

struct DeviceInfoReply {
  std::uint32_t signature;                 // offset 0: DEVICE_INFO_SIGNATURE
  char text[DEVICE_TEXT_SIZE];             // offset 4, always NUL-terminated after decoding
  char shortText[DEVICE_SHORT_TEXT_SIZE];  // offset 36, always NUL-terminated after decoding
};

struct AppInfoReply {
  std::uint32_t signature;      // offset 0: APP_INFO_SIGNATURE
  std::uint8_t odmType;         // offset 5
  char text[DEVICE_TEXT_SIZE];  // offset 8, always NUL-terminated after decoding
};

// A text field without a NUL inside is cut to one character less than the field.
ProductReply DecodeProductReply(const std::uint8_t (&bytes)[PRODUCT_REPLY_SIZE]);
DeviceInfoReply DecodeDeviceInfoReply(const std::uint8_t (&bytes)[DEVICE_INFO_REPLY_SIZE]);
AppInfoReply DecodeAppInfoReply(const std::uint8_t (&bytes)[APP_INFO_REPLY_SIZE]);

// The wValue of a write or erase: area type in the high byte, address bits 16-23 in the low
// byte. The wIndex carries address bits 0-15; bits 24-31 are never sent.
std::uint16_t FlashRequestValue(std::uint32_t areaType, std::uint32_t address);
std::uint16_t FlashRequestIndex(std::uint32_t address);

// The setup records of a write of `count` bytes and of an erase request, as BootWrite and
// BootErase send them (an erase carries its 4-byte count as payload).
TransferRequest WriteRequest(std::uint32_t address, std::uint32_t count, std::uint32_t areaType);
TransferRequest EraseRequest(std::uint32_t address, std::uint32_t areaType);

// Whether the transport could carry `request` to this device, asked without sending it
// (DeviceCheckRequest): DEV_OK, or why not.
DeviceStatus BootCanCarry(CDfuDevice* device, const TransferRequest& request);

// `*status` is valid only on DEV_OK.
DeviceStatus BootGetStatus(CDfuDevice* device, std::uint8_t* status);
// `*reply` is valid only on DEV_OK.
DeviceStatus BootGetProduct(CDfuDevice* device, ProductReply* reply);
// DEV_BAD_PARAMETER for a null device or data, before anything is sent. When the transfer
// fails: the driver's last-error value (DEV_REQUEST_FAILED should that equal DEV_OK).
DeviceStatus BootWrite(CDfuDevice* device, const std::uint8_t* data, std::uint32_t count,
                       std::uint32_t address, std::uint32_t areaType);
// `count` is 1 to MAX_ERASE_COUNT (else DEV_BAD_PARAMETER, nothing sent). When the transfer
// fails: the driver's last-error value (DEV_REQUEST_FAILED should that equal DEV_OK).
DeviceStatus BootErase(CDfuDevice* device, std::uint32_t address, std::uint32_t count,
                       std::uint32_t areaType);
DeviceStatus BootSendSectionInfo(CDfuDevice* device,
                                 const std::uint8_t (&sectionInfo)[BOOT_SECTION_INFO_SIZE]);
// Buffers of 32 and 8 bytes, written only on DEV_OK. DEV_BAD_PARAMETER for a null argument
// (nothing sent), the transport status on a failed transfer, BOOT_BAD_SIGNATURE.
DeviceStatus BootGetDeviceInfo(CDfuDevice* device, char* text32, char* text8);
// A 32-byte buffer and the ODM type, written only on DEV_OK; results as BootGetDeviceInfo.
DeviceStatus BootGetAppInfo(CDfuDevice* device, char* text32, DeviceODMType* odmType);

}  // namespace velora
