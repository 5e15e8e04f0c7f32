/*
 * Answers control requests from settings and flash, without knowing who sends them. Serve decodes
 * the request, checks its direction and shape, and hands it to a reply builder or to Write or
 * Erase. Those two check their limits before anything changes, then wait the configured delay,
 * change the flash, tell the change listener and set the status byte. The host learns from that
 * byte, through a later status request, whether a write met cells that were not erased. Settings
 * and flash are held by reference and must outlive the object.
 */
#include "sim/SimProtocol.h"

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "base/ByteOrder.h"

namespace velora::sim {
namespace {

// Low byte first, as USB descriptors require: 0x0200 is stored as 00 02.
void PutU16(std::uint8_t* at, std::uint16_t v) {
  at[0] = static_cast<std::uint8_t>(v);
  at[1] = static_cast<std::uint8_t>(v >> 8);
}

// Copies without a length check: the text and its NUL must fit the field, so the limits applied to
// the settings have to match the reply layouts.
void PutText(std::uint8_t* field, const std::string& text) {
  std::memcpy(field, text.data(), text.size());  // the field is zeroed: the NUL follows
}

void Delay(std::uint32_t microseconds) {
  if (microseconds != 0) std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
}

}  // namespace

std::optional<std::vector<std::uint8_t>> SimProtocol::Serve(bool deviceToHost, std::uint8_t request,
                                                            std::uint16_t value,
                                                            std::uint16_t index,
                                                            const std::uint8_t* payload,
                                                            std::uint32_t length) {
  if (deviceToHost) {
    // An override comes before the checks on value, index and length, and also works for codes the
    // switch does not know. The reply is cut or zero-padded to the requested length: 3 stored
    // bytes asked for as 5 end in two zeros.
    if (const auto it = m_overrides.find(request); it != m_overrides.end()) {
      std::vector<std::uint8_t> reply = it->second;
      reply.resize(length, 0);
      return reply;
    }
  }
  // The high byte of value is the area, its low byte the top of the 24-bit address. Value 0x0112
  // with index 0x3456 means area 1, address 0x123456.
  const std::uint8_t area = static_cast<std::uint8_t>(value >> 8);
  const std::uint32_t address = (static_cast<std::uint32_t>(value & 0xFF) << 16) | index;
  const bool noAddress = value == 0 && index == 0;
  const auto in = [&](std::uint32_t expected) {
    return deviceToHost && noAddress && length == expected;
  };

  switch (request) {
    case SIM_REQ_GET_STATUS:
      if (in(1)) return std::vector<std::uint8_t>{m_status};
      break;
    case SIM_REQ_GET_PRODUCT:
      if (in(20)) return ProductReply();
      break;
    case SIM_REQ_GET_DEVICE_INFO:
      if (in(44)) return DeviceInfoReply();
      break;
    case SIM_REQ_GET_APP_INFO:
      if (in(40)) return AppInfoReply();
      break;
    case SIM_REQ_WRITE:
      if (!deviceToHost) return Write(area, address, payload, length);
      break;
    case SIM_REQ_ERASE:
      if (!deviceToHost) return Erase(area, address, payload, length);
      break;
    case SIM_REQ_SECTION_INFO:
      // Only the shape of the request is checked; the 16 payload bytes are not read.
      if (!deviceToHost && noAddress && length == 16) {
        m_status = SIM_STATUS_OK;
        return std::vector<std::uint8_t>{};
      }
      break;
    default: break;
  }
  // Reached by each request that failed its checks above. No value means a stall, unlike the empty
  // vector of a successful host-to-device request.
  return std::nullopt;
}

void SimProtocol::SetReplyOverride(std::uint8_t request, std::vector<std::uint8_t> reply) {
  // An empty reply removes the override, so an override that answers nothing cannot be set.
  if (reply.empty()) {
    m_overrides.erase(request);
  } else {
    m_overrides[request] = std::move(reply);
  }
}

std::optional<std::vector<std::uint8_t>> SimProtocol::Write(std::uint8_t area,
                                                            std::uint32_t address,
                                                            const std::uint8_t* payload,
                                                            std::uint32_t length) {
  std::uint64_t maxBlock = SIM_OTHER_AREA_MAX_WRITE;
  if (area == 1) maxBlock = std::uint64_t{m_settings.blockKiB1} * 1024;
  if (area == 2) maxBlock = std::uint64_t{m_settings.blockKiB2} * 1024;
  // The sum is taken in 64 bits because a 32-bit one could wrap and pass. With blockKiB1 at 4,
  // area 1 takes up to 4096 bytes and stalls 4097.
  if (length == 0 || length > maxBlock || std::uint64_t{address} + length > SIM_FLASH_SIZE) {
    return std::nullopt;
  }
  Delay(m_settings.writeDelayUs);
  const bool wasErased = m_flash.Program(area, address, payload, length);
  // Reported even when cells were not erased, since Program has combined the bytes with the old
  // ones anyway. The request still succeeds; only the status tells the difference.
  m_onChange(area, address, length, true);
  m_status = wasErased ? SIM_STATUS_OK : SIM_STATUS_NOT_ERASED;
  return std::vector<std::uint8_t>{};
}

std::optional<std::vector<std::uint8_t>> SimProtocol::Erase(std::uint8_t area,
                                                            std::uint32_t address,
                                                            const std::uint8_t* payload,
                                                            std::uint32_t length) {
  // Must come before LoadLE32, which reads four bytes of payload.
  if (length != 4) return std::nullopt;
  const std::uint32_t count = base::LoadLE32(payload);
  if (count == 0 || count > SIM_MAX_ERASE || std::uint64_t{address} + count > SIM_FLASH_SIZE) {
    return std::nullopt;
  }
  Delay(m_settings.eraseDelayUs);
  m_flash.Erase(area, address, count);
  // Passing false marks the image as changed without making its file longer.
  m_onChange(area, address, count, false);
  m_status = SIM_STATUS_OK;
  return std::vector<std::uint8_t>{};
}

// Five little-endian 32-bit words; the block sizes go out in KiB, as they are configured.
std::vector<std::uint8_t> SimProtocol::ProductReply() const {
  std::vector<std::uint8_t> reply(20, 0);
  base::StoreLE32(m_settings.productId, &reply[0]);
  base::StoreLE32(0x100,
                  &reply[4]);  // fields the host does not read: kept distinct from the block sizes
  base::StoreLE32(m_settings.blockKiB1, &reply[8]);
  base::StoreLE32(0x100, &reply[12]);
  base::StoreLE32(m_settings.blockKiB2, &reply[16]);
  return reply;
}

std::vector<std::uint8_t> SimProtocol::DeviceInfoReply() const {
  std::vector<std::uint8_t> reply(44, 0);
  base::StoreLE32(SIM_DEVICE_INFO_SIGNATURE, &reply[0]);
  // info1 has bytes 4 to 35 and info2 bytes 36 to 43, so with the NUL they can hold 31 and 7 bytes
  // of text.
  PutText(&reply[4], m_settings.info1);
  PutText(&reply[36], m_settings.info2);
  return reply;
}

std::vector<std::uint8_t> SimProtocol::AppInfoReply() const {
  std::vector<std::uint8_t> reply(40, 0);
  base::StoreLE32(SIM_APP_INFO_SIGNATURE, &reply[0]);
  reply[5] = m_settings.odm;
  // The text field runs from byte 8 to the end of the reply, which leaves 31 bytes before the NUL.
  PutText(&reply[8], m_settings.appText);
  return reply;
}

std::array<std::uint8_t, 18> SimProtocol::DeviceDescriptor() const {
  std::array<std::uint8_t, 18> d{};
  d[0] = 18;                                                              // bLength
  d[1] = 1;                                                               // DEVICE
  PutU16(&d[2], 0x0200);                                                  // USB 2.0
  d[7] = 64;                                                              // bMaxPacketSize0
  // One 32-bit setting supplies both ids: 0x12345678 becomes vendor 0x1234 and product 0x5678.
  PutU16(&d[8], static_cast<std::uint16_t>(m_settings.productId >> 16));  // idVendor
  PutU16(&d[10], static_cast<std::uint16_t>(m_settings.productId));       // idProduct
  PutU16(&d[12], 0x0100);                                                 // bcdDevice
  d[17] = m_settings.configs;
  return d;
}

// The total length in the third byte, 27, covers three descriptors of 9 bytes and must follow a
// change to the list. The configuration's own number is index + 1, as USB reserves 0 for the
// unconfigured state.
std::vector<std::uint8_t> SimProtocol::ConfigDescriptor(std::uint8_t index) const {
  // Configuration, one interface in firmware-upgrade mode, and its functional descriptor.
  std::vector<std::uint8_t> d = {
      9,    2,    27,   0,    1,    static_cast<std::uint8_t>(index + 1),
      0,    0x80, 50,   9,    4,    0,
      0,    0,    0xFE, 0x01, 0x02, 0,
      9,    0x21, 0x0B, 0xFF, 0x00, 0x00,
      0x10, 0x10, 0x01,
  };
  return d;
}

}  // namespace velora::sim
