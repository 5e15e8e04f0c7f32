/*
 * Converts between USB/IP bytes and the structures that the session and the server work with.
 * Replies grow by appending, so the order of the Put calls is the layout on the wire. Numbers are
 * big-endian, except for the setup packet, whose eight bytes are copied untouched. The parsers
 * read at fixed offsets and get no length, so the caller must first have read the complete header
 * or field.
 */
#include "sim/usbip/UsbipWire.h"

#include <algorithm>
#include <cstring>

namespace velora::sim::usbip {
namespace {

std::uint32_t LoadBE32(const std::uint8_t* at) {
  // Each byte is widened before its shift; as a plain int, a first byte of 0x80 or more would not
  // fit when shifted by 24.
  return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) | (std::uint32_t{at[2]} << 8) |
         at[3];
}

std::uint16_t LoadBE16(const std::uint8_t* at) {
  return static_cast<std::uint16_t>((at[0] << 8) | at[1]);
}

void PutBE32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (const int shift : {24, 16, 8, 0}) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void PutBE16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

// A fixed-size text field, NUL-padded (and cut to leave room for one NUL).
void PutField(std::vector<std::uint8_t>& out, const std::string& text, std::size_t size) {
  // A field of 32 bytes takes at most 31 characters, so at least one NUL always follows. `size`
  // must not be 0, or the subtraction would wrap.
  const std::size_t count = std::min(text.size(), size - 1);
  out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(count));
  out.insert(out.end(), size - count, 0);
}

// Writes the 20 bytes both kinds of reply begin with; the callers append their own fields and pad
// the rest.
void PutReplyBasic(std::vector<std::uint8_t>& out, std::uint32_t command, std::uint32_t seqnum) {
  PutBE32(out, command);
  PutBE32(out, seqnum);
  PutBE32(out, 0);  // devid, direction and ep are not echoed in replies
  PutBE32(out, 0);
  PutBE32(out, 0);
}

void PutOpHeader(std::vector<std::uint8_t>& out, std::uint16_t code, std::uint32_t status) {
  PutBE16(out, USBIP_VERSION);
  PutBE16(out, code);
  PutBE32(out, status);
}

void PutDeviceRecord(std::vector<std::uint8_t>& out, const ExportedDevice& d) {
  PutField(out, d.path, USBIP_PATH_SIZE);
  PutField(out, d.busid, USBIP_BUSID_SIZE);
  PutBE32(out, d.busnum);
  PutBE32(out, d.devnum);
  PutBE32(out, d.speed);
  PutBE16(out, d.idVendor);
  PutBE16(out, d.idProduct);
  PutBE16(out, d.bcdDevice);
  out.push_back(d.bDeviceClass);
  out.push_back(d.bDeviceSubClass);
  out.push_back(d.bDeviceProtocol);
  out.push_back(d.bConfigurationValue);
  out.push_back(d.bNumConfigurations);
  // The client reads this many interface entries after the record in a device list, so
  // DevlistReply must append exactly one for each.
  out.push_back(static_cast<std::uint8_t>(d.interfaces.size()));
}

}  // namespace

// Returns nothing for an unknown direction, an unknown command or an oversized transfer. The
// stream has no marker to find the next message by, so the link ends then.
std::optional<UsbipCommand> ParseCommand(const std::uint8_t* header) {
  UsbipCommand c;
  c.command = LoadBE32(header);
  c.seqnum = LoadBE32(header + 4);
  c.devid = LoadBE32(header + 8);
  c.direction = LoadBE32(header + 12);
  c.ep = LoadBE32(header + 16);
  if (c.direction != USBIP_DIR_OUT && c.direction != USBIP_DIR_IN) return std::nullopt;
  if (c.command == USBIP_CMD_UNLINK) {
    // For an unlink, this offset holds the sequence number of the URB to cancel, where a submit
    // has its flags.
    c.unlinkSeqnum = LoadBE32(header + 20);
    return c;
  }
  if (c.command != USBIP_CMD_SUBMIT) return std::nullopt;
  c.transferFlags = LoadBE32(header + 20);
  c.transferLength = LoadBE32(header + 24);  // signed on the wire: a negative one is too long
  c.numberOfPackets = LoadBE32(header + 32);
  std::memcpy(c.setup.data(), header + 40, c.setup.size());
  if (c.transferLength > USBIP_MAX_TRANSFER) return std::nullopt;
  return c;
}

// An IN submit also has a transfer length, but no bytes follow it; waiting for them would block
// the link.
std::uint32_t OutDataLength(const UsbipCommand& command) {
  const bool carriesData =
      command.command == USBIP_CMD_SUBMIT && command.direction == USBIP_DIR_OUT;
  return carriesData ? command.transferLength : 0;
}

std::vector<std::uint8_t> RetSubmit(std::uint32_t seqnum, std::int32_t status,
                                    std::uint32_t actualLength,
                                    const std::vector<std::uint8_t>& inData) {
  std::vector<std::uint8_t> out;
  out.reserve(USBIP_HEADER_SIZE + inData.size());
  PutReplyBasic(out, USBIP_RET_SUBMIT, seqnum);
  PutBE32(out, static_cast<std::uint32_t>(status));
  PutBE32(out, actualLength);
  PutBE32(out, 0);  // start_frame
  PutBE32(out, 0);  // number_of_packets: no isochronous packets
  PutBE32(out, 0);  // error_count
  // 40 bytes are written so far. The zeros complete the fixed header, so that the IN data starts
  // where the host expects it.
  out.resize(USBIP_HEADER_SIZE, 0);
  out.insert(out.end(), inData.begin(), inData.end());
  return out;
}

std::vector<std::uint8_t> RetUnlink(std::uint32_t seqnum, std::int32_t status) {
  std::vector<std::uint8_t> out;
  PutReplyBasic(out, USBIP_RET_UNLINK, seqnum);
  PutBE32(out, static_cast<std::uint32_t>(status));
  // Only 24 bytes carry values, but an unlink reply is as long as any other header.
  out.resize(USBIP_HEADER_SIZE, 0);
  return out;
}

OpHeader ParseOpHeader(const std::uint8_t* header) {
  return {LoadBE16(header), LoadBE16(header + 2), LoadBE32(header + 4)};
}

std::string ParseBusId(const std::uint8_t* field) {
  // A field without a NUL gives all its bytes, because find then returns the end of the field.
  const auto* end = std::find(field, field + USBIP_BUSID_SIZE, 0);
  return std::string(field, end);
}

std::vector<std::uint8_t> DevlistReply(const std::vector<ExportedDevice>& devices) {
  std::vector<std::uint8_t> out;
  PutOpHeader(out, OP_REP_DEVLIST, OP_STATUS_OK);
  PutBE32(out, static_cast<std::uint32_t>(devices.size()));
  for (const ExportedDevice& device : devices) {
    PutDeviceRecord(out, device);
    for (const auto& itf : device.interfaces) {
      out.insert(out.end(), itf.begin(), itf.end());
      out.push_back(0);  // padding
    }
  }
  return out;
}

// Unlike the device list, the record has no interface entries after it, and a refusal consists of
// the header alone.
std::vector<std::uint8_t> ImportReply(const ExportedDevice* device) {
  std::vector<std::uint8_t> out;
  PutOpHeader(out, OP_REP_IMPORT, device != nullptr ? OP_STATUS_OK : OP_STATUS_ERROR);
  if (device != nullptr) PutDeviceRecord(out, *device);
  return out;
}

}  // namespace velora::sim::usbip
