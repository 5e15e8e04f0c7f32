// Setup packets and USB/IP commands as byte tables, for the tests of sim/usbip.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "sim/usbip/UsbipWire.h"

namespace velora::sim::usbip::test {

// The 16-bit fields of a setup packet are little-endian, unlike the big-endian header around them:
// length 300 (0x012C) becomes 0x2C, 0x01.
inline std::array<std::uint8_t, 8> SetupPacket(std::uint8_t requestType, std::uint8_t request,
                                               std::uint16_t value, std::uint16_t index,
                                               std::uint16_t length) {
  return {requestType,
          request,
          static_cast<std::uint8_t>(value),
          static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(index),
          static_cast<std::uint8_t>(index >> 8),
          static_cast<std::uint8_t>(length),
          static_cast<std::uint8_t>(length >> 8)};
}

inline void PutBe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (const int shift : {24, 16, 8, 0}) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Each at() throws when the reply is too short, so a truncated reply fails the test. The bytes are
// widened before the shift to keep the top one out of a signed int.
inline std::uint32_t Be32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return (std::uint32_t{bytes.at(at)} << 24) | (std::uint32_t{bytes.at(at + 1)} << 16) |
         (std::uint32_t{bytes.at(at + 2)} << 8) | bytes.at(at + 3);
}

// A CMD_SUBMIT on endpoint 0 as the host controller sends it, OUT data appended.
inline std::vector<std::uint8_t> SubmitBytes(std::uint32_t seqnum, bool in,
                                             const std::array<std::uint8_t, 8>& setup,
                                             const std::vector<std::uint8_t>& outData = {}) {
  // The header's length repeats the one in the setup packet and is not taken from outData, so a
  // test can announce 300 bytes without appending them.
  const std::uint32_t length = static_cast<std::uint32_t>(setup[6] | (setup[7] << 8));
  std::vector<std::uint8_t> bytes;
  // Ten words of 4 bytes make 40, and the 8 setup bytes complete the 48-byte header.
  for (const std::uint32_t field :
       {USBIP_CMD_SUBMIT, seqnum, 0x00010002u, in ? USBIP_DIR_IN : USBIP_DIR_OUT, 0u, 0u, length,
        0u, 0u, 0u}) {
    PutBe32(bytes, field);
  }
  bytes.insert(bytes.end(), setup.begin(), setup.end());
  bytes.insert(bytes.end(), outData.begin(), outData.end());
  return bytes;
}

// seqnum belongs to the unlink itself; victim is the seqnum of the submit to cancel.
inline std::vector<std::uint8_t> UnlinkBytes(std::uint32_t seqnum, std::uint32_t victim) {
  std::vector<std::uint8_t> bytes;
  for (const std::uint32_t field :
       {USBIP_CMD_UNLINK, seqnum, 0x00010002u, USBIP_DIR_OUT, 0u, victim}) {
    PutBe32(bytes, field);
  }
  // The six words fill 24 bytes; zeros pad the command to the full header size.
  bytes.resize(USBIP_HEADER_SIZE, 0);
  return bytes;
}

}  // namespace velora::sim::usbip::test
