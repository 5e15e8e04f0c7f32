// The USB/IP wire format: the 48-byte URB packets a virtual host controller exchanges with a
// device (CMD_SUBMIT, RET_SUBMIT, CMD_UNLINK, RET_UNLINK), and the operations a client sends
// before a connection carries URBs (OP_REQ_DEVLIST, OP_REQ_IMPORT). Every field is big-endian.
// Portable: plain bytes in, plain bytes out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velora::sim::usbip {

inline constexpr std::uint32_t USBIP_CMD_SUBMIT = 1;
inline constexpr std::uint32_t USBIP_CMD_UNLINK = 2;
inline constexpr std::uint32_t USBIP_RET_SUBMIT = 3;
inline constexpr std::uint32_t USBIP_RET_UNLINK = 4;
inline constexpr std::uint32_t USBIP_DIR_OUT = 0;
inline constexpr std::uint32_t USBIP_DIR_IN = 1;
inline constexpr std::size_t USBIP_HEADER_SIZE = 48;

// A control transfer carries at most 64 KiB less one (wLength is 16 bits); a command asking for
// more is malformed and ends the connection.
inline constexpr std::uint32_t USBIP_MAX_TRANSFER = 65535;

// URB status values: the host's own error numbers, which the wire carries as they are.
inline constexpr std::int32_t USBIP_STATUS_OK = 0;
inline constexpr std::int32_t USBIP_STATUS_STALL = -32;      // EPIPE: the endpoint stalled
inline constexpr std::int32_t USBIP_STATUS_UNLINKED = -104;  // ECONNRESET: cancelled by the host

// USB speeds as the host controller numbers them.
inline constexpr std::uint32_t USBIP_SPEED_HIGH = 3;

struct UsbipCommand {
  std::uint32_t command = 0;  // USBIP_CMD_SUBMIT or USBIP_CMD_UNLINK
  std::uint32_t seqnum = 0;
  std::uint32_t devid = 0;
  std::uint32_t direction = 0;  // USBIP_DIR_OUT or USBIP_DIR_IN
  std::uint32_t ep = 0;
  // CMD_SUBMIT
  std::uint32_t transferFlags = 0;
  std::uint32_t transferLength = 0;  // OUT: the data bytes that follow the header
  std::uint32_t numberOfPackets = 0;
  std::array<std::uint8_t, 8> setup{};
  // CMD_UNLINK
  std::uint32_t unlinkSeqnum = 0;
};

// Reads a 48-byte command. Empty when it is neither CMD_SUBMIT nor CMD_UNLINK, when the
// direction is neither IN nor OUT, or when the transfer is longer than USBIP_MAX_TRANSFER.
std::optional<UsbipCommand> ParseCommand(const std::uint8_t* header);

// Bytes of data that follow the command's header on the wire.
std::uint32_t OutDataLength(const UsbipCommand& command);

// The answer to CMD_SUBMIT `seqnum`: status, the bytes moved and, for an IN transfer, those
// bytes after the header (`inData`, whose size is the actual length).
std::vector<std::uint8_t> RetSubmit(std::uint32_t seqnum, std::int32_t status,
                                    std::uint32_t actualLength,
                                    const std::vector<std::uint8_t>& inData);

// The answer to CMD_UNLINK `seqnum`: USBIP_STATUS_UNLINKED when the URB was still pending and is
// now cancelled, 0 when it had been answered already.
std::vector<std::uint8_t> RetUnlink(std::uint32_t seqnum, std::int32_t status);

// Operations, before a connection carries URBs, on this TCP port unless told otherwise.
inline constexpr std::uint16_t USBIP_PORT = 3240;
inline constexpr std::uint16_t USBIP_VERSION = 0x0111;
inline constexpr std::uint16_t OP_REQ_DEVLIST = 0x8005;
inline constexpr std::uint16_t OP_REP_DEVLIST = 0x0005;
inline constexpr std::uint16_t OP_REQ_IMPORT = 0x8003;
inline constexpr std::uint16_t OP_REP_IMPORT = 0x0003;
inline constexpr std::size_t OP_HEADER_SIZE = 8;
inline constexpr std::size_t USBIP_BUSID_SIZE = 32;
inline constexpr std::size_t USBIP_PATH_SIZE = 256;
inline constexpr std::size_t USBIP_DEVICE_RECORD_SIZE = 312;
inline constexpr std::uint32_t OP_STATUS_OK = 0;
inline constexpr std::uint32_t OP_STATUS_ERROR = 1;

struct OpHeader {
  std::uint16_t version = 0;
  std::uint16_t code = 0;
  std::uint32_t status = 0;
};

OpHeader ParseOpHeader(const std::uint8_t* header);

// The busid of an OP_REQ_IMPORT (the 32 bytes after its header), up to its first NUL.
std::string ParseBusId(const std::uint8_t* field);

// A device as a client lists and imports it.
struct ExportedDevice {
  std::string path;   // sysfs-like, informative only
  std::string busid;  // "1-3": what a client names to import it
  std::uint32_t busnum = 0;
  std::uint32_t devnum = 0;
  std::uint32_t speed = USBIP_SPEED_HIGH;
  std::uint16_t idVendor = 0;
  std::uint16_t idProduct = 0;
  std::uint16_t bcdDevice = 0;
  std::uint8_t bDeviceClass = 0;
  std::uint8_t bDeviceSubClass = 0;
  std::uint8_t bDeviceProtocol = 0;
  std::uint8_t bConfigurationValue = 1;
  std::uint8_t bNumConfigurations = 1;
  // class, subclass, protocol of each interface of the configuration
  std::vector<std::array<std::uint8_t, 3>> interfaces;
};

// OP_REP_DEVLIST: the header, the count, each device's record and its interfaces.
std::vector<std::uint8_t> DevlistReply(const std::vector<ExportedDevice>& devices);

// OP_REP_IMPORT: with a device, status OK and its record; without, status ERROR alone.
std::vector<std::uint8_t> ImportReply(const ExportedDevice* device);

}  // namespace velora::sim::usbip
