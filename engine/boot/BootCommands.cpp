/*
 * Builds class requests for the device's interface, sends them through the transport and decodes
 * the replies. ClassRequest fills the setup, DeviceRequest carries it with a payload or a reply
 * buffer, and the caller's output is written only after success. Write and erase pack area type
 * and address into the setup's value and index. Their setups come from public builders, so
 * BootCanCarry can be asked about the same request that a run would send later.
 */
#include "engine/boot/BootCommands.h"

#include <cstring>
#include <cwchar>

#include "base/ByteOrder.h"
#include "device/DeviceTransport.h"
#include "device/protocol/DriverProtocol.h"
#include "engine/host/Diagnostics.h"

namespace velora {

namespace {

TransferRequest ClassRequest(std::uint32_t direction, std::uint8_t request, std::uint16_t value,
                             std::uint16_t index, std::uint32_t length) {
  // Value initialization zeroes whatever fields are not assigned below.
  TransferRequest setup{};
  setup.function = URB_FUNCTION_CLASS_INTERFACE;
  setup.direction = direction;
  setup.request = request;
  setup.value = value;
  setup.index = index;
  setup.length = length;
  return setup;
}

// A failed write or erase reports why the driver refused it, and never as success.
DeviceStatus LastErrorOfFailedTransfer() {
  // Call this directly after the failed request, before another device call can change the last
  // error. If no error is recorded, DEV_REQUEST_FAILED stands in for it, because returning DEV_OK
  // would let the caller go on as if the block had been written or erased.
  const std::uint32_t error = DeviceLastError();
  return error == DEV_OK ? DEV_REQUEST_FAILED : error;
}

// Copies a text field, stopping at its NUL or one byte before the end of the field.
template <std::size_t N>
void CopyText(const std::uint8_t* field, char (&text)[N]) {
  std::size_t length = 0;
  while (length < N - 1 && field[length] != 0) ++length;
  // Clearing the whole array puts a NUL after the text and leaves no stray bytes behind it, as
  // callers copy the array in full. With an array of 8, at most 7 characters are taken.
  std::memset(text, 0, N);
  std::memcpy(text, field, length);
}

}  // namespace

// Taking the array by reference fixes its size at compile time, so the offsets need no length
// check. The numbers are little-endian whatever the host's byte order; bytes between the three
// fields are ignored.
ProductReply DecodeProductReply(const std::uint8_t (&bytes)[PRODUCT_REPLY_SIZE]) {
  ProductReply reply{};
  reply.productId = base::LoadLE32(bytes + 0);
  reply.blockKiB1 = base::LoadLE32(bytes + 8);
  reply.blockKiB2 = base::LoadLE32(bytes + 16);
  return reply;
}

DeviceInfoReply DecodeDeviceInfoReply(const std::uint8_t (&bytes)[DEVICE_INFO_REPLY_SIZE]) {
  DeviceInfoReply reply{};
  reply.signature = base::LoadLE32(bytes + 0);
  CopyText(bytes + 4, reply.text);
  // The first text field starts at byte 4 and the short one at 36, so 32 bytes lie between them.
  CopyText(bytes + 36, reply.shortText);
  return reply;
}

AppInfoReply DecodeAppInfoReply(const std::uint8_t (&bytes)[APP_INFO_REPLY_SIZE]) {
  AppInfoReply reply{};
  reply.signature = base::LoadLE32(bytes + 0);
  // A single byte, so byte order does not matter; its neighbours at 4, 6 and 7 are not read.
  reply.odmType = bytes[5];
  CopyText(bytes + 8, reply.text);
  return reply;
}

// The high byte holds the area type, the low byte bits 16 to 23 of the address. Area 1 at
// 0x00123456 gives 0x0112. Higher bits of either argument are dropped, so area type 0x101 would
// give the same value as 1; callers must rule such input out beforehand.
std::uint16_t FlashRequestValue(std::uint32_t areaType, std::uint32_t address) {
  return static_cast<std::uint16_t>(((areaType & 0xFF) << 8) | ((address >> 16) & 0xFF));
}

// Carries the low 16 bits of the address: 0x00123456 gives 0x3456, which completes the value
// 0x0112 of the same request.
std::uint16_t FlashRequestIndex(std::uint32_t address) {
  return static_cast<std::uint16_t>(address & 0xFFFF);
}

TransferRequest WriteRequest(std::uint32_t address, std::uint32_t count, std::uint32_t areaType) {
  return ClassRequest(TRANSFER_HOST_TO_DEVICE, BOOT_REQ_WRITE, FlashRequestValue(areaType, address),
                      FlashRequestIndex(address), /*length=*/count);
}

// The length of 4 is that of the payload, which holds the byte count to erase; the size of the
// range does not appear in the setup. A check of this request therefore holds for any count.
TransferRequest EraseRequest(std::uint32_t address, std::uint32_t areaType) {
  return ClassRequest(TRANSFER_HOST_TO_DEVICE, BOOT_REQ_ERASE, FlashRequestValue(areaType, address),
                      FlashRequestIndex(address), /*length=*/4);
}

DeviceStatus BootCanCarry(CDfuDevice* device, const TransferRequest& request) {
  return DeviceCheckRequest(device, &request);
}

DeviceStatus BootGetStatus(CDfuDevice* device, std::uint8_t* status) {
  if (status == nullptr) return DEV_BAD_PARAMETER;
  const TransferRequest setup = ClassRequest(TRANSFER_DEVICE_TO_HOST, BOOT_REQ_GET_STATUS,
                                             /*value=*/0, /*index=*/0, /*length=*/1);
  // Received into a local byte so that a failed request leaves the caller's status as it was. The
  // caller must look at the result before the status.
  std::uint8_t reply = 0;
  const DeviceStatus result = DeviceRequest(device, &setup, &reply);
  if (result == DEV_OK) *status = reply;
  return result;
}

DeviceStatus BootGetProduct(CDfuDevice* device, ProductReply* reply) {
  if (reply == nullptr) return DEV_BAD_PARAMETER;
  const TransferRequest setup = ClassRequest(TRANSFER_DEVICE_TO_HOST, BOOT_REQ_GET_PRODUCT,
                                             /*value=*/0, /*index=*/0, PRODUCT_REPLY_SIZE);
  std::uint8_t bytes[PRODUCT_REPLY_SIZE] = {};
  const DeviceStatus result = DeviceRequest(device, &setup, bytes);
  // Decoded only on success; after a failure the buffer may hold zeros, which would read as
  // product 0 with block sizes of 0.
  if (result == DEV_OK) *reply = DecodeProductReply(bytes);
  return result;
}

DeviceStatus BootWrite(CDfuDevice* device, const std::uint8_t* data, std::uint32_t count,
                       std::uint32_t address, std::uint32_t areaType) {
  if (device == nullptr || data == nullptr) return DEV_BAD_PARAMETER;
  // The mask limits the number to 255, so the longest line, "type 255" with its newline and NUL,
  // takes 10 of the 16 characters.
  wchar_t line[16];
  std::swprintf(line, sizeof line / sizeof line[0], L"type %u\n",
                static_cast<unsigned>(areaType & 0xFF));
  host::DebugLine(line);
  const TransferRequest setup = WriteRequest(address, count, areaType);
  // The transport only reads a host-to-device payload.
  if (DeviceRequest(device, &setup, const_cast<std::uint8_t*>(data)) != DEV_OK) {
    return LastErrorOfFailedTransfer();
  }
  return DEV_OK;
}

DeviceStatus BootErase(CDfuDevice* device, std::uint32_t address, std::uint32_t count,
                       std::uint32_t areaType) {
  // Refused before anything is sent: an erase needs at least one byte and at most MAX_ERASE_COUNT.
  if (count == 0 || count > MAX_ERASE_COUNT) return DEV_BAD_PARAMETER;
  std::uint8_t payload[4];
  // The count travels as four little-endian bytes: 0x1000 is sent as 00 10 00 00.
  base::StoreLE32(count, payload);
  const TransferRequest setup = EraseRequest(address, areaType);
  if (DeviceRequest(device, &setup, payload) != DEV_OK) return LastErrorOfFailedTransfer();
  return DEV_OK;
}

DeviceStatus BootSendSectionInfo(CDfuDevice* device,
                                 const std::uint8_t (&sectionInfo)[BOOT_SECTION_INFO_SIZE]) {
  std::uint8_t payload[BOOT_SECTION_INFO_SIZE];
  // DeviceRequest takes a pointer to writable bytes, while the caller's section information is
  // const, so a local copy is sent.
  std::memcpy(payload, sectionInfo, sizeof payload);
  const TransferRequest setup = ClassRequest(TRANSFER_HOST_TO_DEVICE, BOOT_REQ_SECTION_INFO,
                                             /*value=*/0, /*index=*/0, BOOT_SECTION_INFO_SIZE);
  // The transport's status is returned as it is, without the last-error lookup that write and
  // erase use.
  return DeviceRequest(device, &setup, payload);
}

DeviceStatus BootGetDeviceInfo(CDfuDevice* device, char* text32, char* text8) {
  if (device == nullptr || text32 == nullptr || text8 == nullptr) return DEV_BAD_PARAMETER;
  const TransferRequest setup = ClassRequest(TRANSFER_DEVICE_TO_HOST, BOOT_REQ_GET_DEVICE_INFO,
                                             /*value=*/0, /*index=*/0, DEVICE_INFO_REPLY_SIZE);
  std::uint8_t bytes[DEVICE_INFO_REPLY_SIZE] = {};
  const DeviceStatus result = DeviceRequest(device, &setup, bytes);
  if (result != DEV_OK) return result;
  const DeviceInfoReply reply = DecodeDeviceInfoReply(bytes);
  // Checked before anything is copied: a reply of the right length but with another signature
  // leaves both of the caller's buffers unchanged.
  if (reply.signature != DEVICE_INFO_SIGNATURE) return BOOT_BAD_SIGNATURE;
  // Copies the full arrays, padding included, whatever the text's length. The caller's buffers
  // must hold DEVICE_TEXT_SIZE and DEVICE_SHORT_TEXT_SIZE bytes; both texts arrive NUL-terminated.
  std::memcpy(text32, reply.text, DEVICE_TEXT_SIZE);
  std::memcpy(text8, reply.shortText, DEVICE_SHORT_TEXT_SIZE);
  return DEV_OK;
}

DeviceStatus BootGetAppInfo(CDfuDevice* device, char* text32, DeviceODMType* odmType) {
  if (device == nullptr || text32 == nullptr || odmType == nullptr) return DEV_BAD_PARAMETER;
  const TransferRequest setup = ClassRequest(TRANSFER_DEVICE_TO_HOST, BOOT_REQ_GET_APP_INFO,
                                             /*value=*/0, /*index=*/0, APP_INFO_REPLY_SIZE);
  std::uint8_t bytes[APP_INFO_REPLY_SIZE] = {};
  const DeviceStatus result = DeviceRequest(device, &setup, bytes);
  if (result != DEV_OK) return result;
  const AppInfoReply reply = DecodeAppInfoReply(bytes);
  // As with the device information, a wrong signature returns before either output is written, so
  // text and type are set together or not at all.
  if (reply.signature != APP_INFO_SIGNATURE) return BOOT_BAD_SIGNATURE;
  std::memcpy(text32, reply.text, DEVICE_TEXT_SIZE);
  *odmType = static_cast<DeviceODMType>(reply.odmType);
  return DEV_OK;
}

}  // namespace velora
