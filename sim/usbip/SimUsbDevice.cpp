/*
 * Answers a host's control transfers on behalf of a simulated bootloader. Opening a device reads
 * its descriptors once and keeps them beside the strings, so enumeration is later answered from
 * that copy. Each transfer is checked for length and direction, then split by request type:
 * standard requests are answered here, while class requests for an interface are repacked as a
 * driver block and passed to the bootloader. Its errors come back as a stall, a pending transfer
 * or a removed device. The state kept here between transfers is the configuration number, which
 * decides whether standard interface requests are accepted.
 */
#include "sim/usbip/SimUsbDevice.h"

#include <algorithm>
#include <cstring>

#include "base/ByteOrder.h"
#include "device/protocol/DriverProtocol.h"
#include "sim/backend/SimDeviceDetails.h"

namespace velora::sim::usbip {
namespace {

// bmRequestType fields
constexpr std::uint8_t TYPE_STANDARD = 0;
constexpr std::uint8_t TYPE_CLASS = 1;
constexpr std::uint8_t RECIPIENT_DEVICE = 0;
constexpr std::uint8_t RECIPIENT_INTERFACE = 1;

// Standard requests
constexpr std::uint8_t REQ_GET_STATUS = 0;
constexpr std::uint8_t REQ_SET_ADDRESS = 5;
constexpr std::uint8_t REQ_GET_DESCRIPTOR = 6;
constexpr std::uint8_t REQ_GET_CONFIGURATION = 8;
constexpr std::uint8_t REQ_SET_CONFIGURATION = 9;
constexpr std::uint8_t REQ_GET_INTERFACE = 10;
constexpr std::uint8_t REQ_SET_INTERFACE = 11;

constexpr std::uint8_t DESCRIPTOR_DEVICE = 1;
constexpr std::uint8_t DESCRIPTOR_CONFIG = 2;
constexpr std::uint8_t DESCRIPTOR_STRING = 3;
constexpr std::uint16_t LANGID_US_ENGLISH = 0x0409;

// Size of the buffer offered for one configuration descriptor; the vector is cut to the returned
// length afterwards.
constexpr std::size_t CONFIG_DESCRIPTOR_MAX = 512;

// Low byte first, as USB sends its 16-bit fields: the bytes 09 04 give 0x0409.
std::uint16_t Le16(const std::uint8_t* at) {
  return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

void PutLe16(std::uint8_t* at, std::uint16_t v) {
  at[0] = static_cast<std::uint8_t>(v);
  at[1] = static_cast<std::uint8_t>(v >> 8);
}

UrbResult Stall() {
  return {UrbOutcome::Stall, 0, {}};
}

// `length` is an upper limit, not a size to fill. An 18-byte descriptor asked for with length 8
// gives 8 bytes, and with length 64 it gives 18, so actualLength tells the host where the data
// ended.
UrbResult Answer(std::vector<std::uint8_t> bytes, std::uint32_t length) {
  if (bytes.size() > length) bytes.resize(length);  // the host may ask for a prefix
  const auto actual = static_cast<std::uint32_t>(bytes.size());
  return {UrbOutcome::Done, actual, std::move(bytes)};
}

UrbResult Accepted() {
  return {UrbOutcome::Done, 0, {}};
}

// A string descriptor: UTF-16LE, at most 126 characters so that bLength fits a byte.
std::vector<std::uint8_t> StringDescriptor(const std::wstring& text) {
  std::vector<std::uint16_t> units;
  for (const wchar_t c : text) {
    const auto code = static_cast<std::uint32_t>(c);
    // Where wchar_t has 32 bits, a character above 0xFFFF must become a surrogate pair: 0x1F600
    // less 0x10000 is 0xF600, which gives 0xD83D and 0xDE00. A 16-bit wchar_t already holds UTF-16
    // units, which pass through unchanged.
    if (sizeof(wchar_t) == 4 && code > 0xFFFF) {
      units.push_back(static_cast<std::uint16_t>(0xD800 + ((code - 0x10000) >> 10)));
      units.push_back(static_cast<std::uint16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
    } else {
      units.push_back(static_cast<std::uint16_t>(code));
    }
  }
  // The limit counts UTF-16 units after the conversion: 126 units make 2 + 252 = 254 bytes, while
  // 127 would make 256 and no longer fit d[0].
  units.resize(std::min<std::size_t>(units.size(), 126));
  std::vector<std::uint8_t> d(2 + units.size() * 2);
  d[0] = static_cast<std::uint8_t>(d.size());
  d[1] = DESCRIPTOR_STRING;
  for (std::size_t i = 0; i < units.size(); ++i) PutLe16(&d[2 + i * 2], units[i]);
  return d;
}

// The simulated bootloader's own error for a request it did not serve, as the host sees it.
UrbOutcome OutcomeOf(std::uint32_t error) {
  // A time-out must not turn into a stall, because a stall is an answer; Pending makes the session
  // send nothing until the host unlinks the request.
  switch (error) {
    case SIM_ERROR_TIMEOUT: return UrbOutcome::Pending;
    case SIM_ERROR_DEVICE_NOT_CONNECTED: return UrbOutcome::Gone;
    default: return UrbOutcome::Stall;
  }
}

}  // namespace

// Resolves the path's details first, then opens the interface and reads all descriptors through
// it. A failure at any step returns null and releases the interface if it was opened; on success
// *error is 0, left by the last descriptor read.
std::unique_ptr<SimUsbDevice> SimUsbDevice::Open(std::wstring_view path, std::uint32_t* error) {
  const std::optional<discovery::DeviceInterface> details = SimDeviceDetails(path);
  if (!details) {
    *error = SIM_ERROR_INVALID_NAME;
    return nullptr;
  }
  std::unique_ptr<SimInterface> sim = OpenInterface(path, error);
  if (!sim) return nullptr;

  std::array<std::uint8_t, 18> device{};
  std::uint32_t returned = 0;
  *error = sim->IoControl(IOCTL_GET_DEVICE_DESCRIPTOR, nullptr, 0, device.data(),
                          static_cast<std::uint32_t>(device.size()), &returned);
  if (*error != 0) return nullptr;
  // The USB id and strings are the ones discovery reports for the same path.
  PutLe16(&device[8], details->id.vid);
  PutLe16(&device[10], details->id.pid);
  // These indices replace the bootloader's own, so that the host asks for strings 1 to 3, the ones
  // m_strings can answer.
  device[14] = STRING_MANUFACTURER;
  device[15] = STRING_PRODUCT;
  device[16] = STRING_SERIAL;

  std::vector<std::vector<std::uint8_t>> configs;
  // Byte 17 is the descriptor's configuration count. One failed read abandons the whole device, so
  // m_configs has exactly as many entries as the device descriptor promises.
  for (std::uint8_t index = 0; index < device[17]; ++index) {
    std::vector<std::uint8_t> config(CONFIG_DESCRIPTOR_MAX);
    *error = sim->IoControl(IOCTL_GET_CONFIG_DESCRIPTOR, &index, 1, config.data(),
                            static_cast<std::uint32_t>(config.size()), &returned);
    if (*error != 0) return nullptr;
    config.resize(returned);
    configs.push_back(std::move(config));
  }
  // The order must follow STRING_MANUFACTURER, STRING_PRODUCT and STRING_SERIAL, since
  // GetDescriptor uses the host's string index directly as the array index.
  std::array<std::wstring, 4> strings = {L"", details->manufacturer, details->product,
                                         details->serial};
  return std::unique_ptr<SimUsbDevice>(
      new SimUsbDevice(std::move(sim), device, std::move(configs), std::move(strings)));
}

SimUsbDevice::SimUsbDevice(std::unique_ptr<SimInterface> sim,
                           std::array<std::uint8_t, 18> deviceDescriptor,
                           std::vector<std::vector<std::uint8_t>> configs,
                           std::array<std::wstring, 4> strings)
    : m_sim(std::move(sim)),
      m_deviceDescriptor(deviceDescriptor),
      m_configs(std::move(configs)),
      m_strings(std::move(strings)) {}

UrbResult SimUsbDevice::Control(const std::array<std::uint8_t, 8>& setup, bool in,
                                std::uint32_t length, const std::uint8_t* outData) {
  const std::uint8_t requestType = setup[0];
  const std::uint16_t wLength = Le16(&setup[6]);
  const bool setupIn = (requestType & 0x80) != 0;
  // With no data stage the URB's direction is the host's choice; otherwise both must agree.
  if (length != wLength || (wLength != 0 && in != setupIn)) return Stall();

  // Bits 5 and 6 hold the type and bits 0 to 4 the recipient. 0xA1 is therefore an IN class
  // request to an interface: (0xA1 >> 5) & 3 is 1, and 0xA1 & 0x1F is 1.
  const std::uint8_t type = (requestType >> 5) & 3;
  const std::uint8_t recipient = requestType & 0x1F;
  // The direction from the setup packet is passed on, not the URB's, because the two may differ
  // when there is no data stage.
  if (type == TYPE_STANDARD) return Standard(setup, setupIn, length);
  if (type == TYPE_CLASS && recipient == RECIPIENT_INTERFACE) {
    return ClassRequest(setup, setupIn, length, outData);
  }
  return Stall();
}

UrbResult SimUsbDevice::Standard(const std::array<std::uint8_t, 8>& setup, bool in,
                                 std::uint32_t length) {
  const std::uint8_t recipient = setup[0] & 0x1F;
  const std::uint8_t request = setup[1];
  const std::uint16_t value = Le16(&setup[2]);
  const std::uint16_t index = Le16(&setup[4]);
  const bool toDevice = recipient == RECIPIENT_DEVICE;
  // Interface 0 of the configuration is the only one (alternate setting 0).
  const bool toInterface0 = recipient == RECIPIENT_INTERFACE && index == 0 && m_configuration != 0;

  // Each case tests direction, recipient, length and the fields it uses before acting. A request
  // that fails its test breaks out to the stall at the end and changes nothing.
  switch (request) {
    case REQ_GET_DESCRIPTOR:
      if (in && toDevice) {
        // wValue carries the descriptor type in its high byte and the index in its low byte:
        // 0x0302 asks for string 2, the product.
        return GetDescriptor(static_cast<std::uint8_t>(value >> 8),
                             static_cast<std::uint8_t>(value), index, length);
      }
      break;
    case REQ_SET_ADDRESS:  // the virtual host controller normally answers it itself
      // Valid addresses are 1 to 127. The address is not stored, as nothing in this class depends
      // on it.
      if (!in && toDevice && length == 0 && index == 0 && value != 0 && value < 128) {
        return Accepted();
      }
      break;
    case REQ_SET_CONFIGURATION:
      // 0 returns the device to the unconfigured state. With one configuration, 0 and 1 are
      // accepted and 2 stalls. The count comes from a single byte, so the cast below loses
      // nothing.
      if (!in && toDevice && length == 0 && index == 0 && value <= m_configs.size()) {
        m_configuration = static_cast<std::uint8_t>(value);
        return Accepted();
      }
      break;
    case REQ_GET_CONFIGURATION:
      if (in && toDevice && length == 1 && value == 0 && index == 0) {
        return Answer({m_configuration}, length);
      }
      break;
    case REQ_GET_STATUS:
      // The device can be asked in any state, the interface only once a configuration is set.
      if (in && length == 2 && value == 0 && ((toDevice && index == 0) || toInterface0)) {
        return Answer({0, 0}, length);  // bus powered, no remote wake-up
      }
      break;
    case REQ_GET_INTERFACE:
      if (in && toInterface0 && length == 1 && value == 0) return Answer({0}, length);
      break;
    case REQ_SET_INTERFACE:
      if (!in && toInterface0 && length == 0 && value == 0) return Accepted();
      break;
    default: break;
  }
  return Stall();
}

// `langId` is the setup packet's wIndex, which has a meaning only for strings; the device and
// configuration descriptors require it to be 0.
UrbResult SimUsbDevice::GetDescriptor(std::uint8_t type, std::uint8_t index, std::uint16_t langId,
                                      std::uint32_t length) const {
  switch (type) {
    case DESCRIPTOR_DEVICE:
      if (index == 0 && langId == 0) {
        return Answer({m_deviceDescriptor.begin(), m_deviceDescriptor.end()}, length);
      }
      break;
    case DESCRIPTOR_CONFIG:
      // A host may ask for only the start of a configuration to learn its total length, then ask
      // again for all of it; Answer cuts the first reply.
      if (index < m_configs.size() && langId == 0) return Answer(m_configs[index], length);
      break;
    case DESCRIPTOR_STRING:
      // String 0 is the list of languages rather than a text: length 4, the type, then 0x0409 with
      // its low byte first.
      if (index == 0) return Answer({4, DESCRIPTOR_STRING, 0x09, 0x04}, length);
      if (index < m_strings.size() && langId == LANGID_US_ENGLISH) {
        return Answer(StringDescriptor(m_strings[index]), length);
      }
      break;
    default: break;
  }
  return Stall();
}

UrbResult SimUsbDevice::ClassRequest(const std::array<std::uint8_t, 8>& setup, bool in,
                                     std::uint32_t length, const std::uint8_t* outData) {
  // Handed to the bootloader as the driver would: the transfer header, then the data stage's
  // bytes (the OUT data; zeros for IN, where the driver's input block is as long too).
  std::vector<std::uint8_t> block(TRANSFER_HEADER_SIZE + length, 0);
  // The block starts zeroed, so the header bytes not set below stay 0.
  PutLe16(&block[0], URB_FUNCTION_CLASS_INTERFACE);
  base::StoreLE32(in ? TRANSFER_DEVICE_TO_HOST : TRANSFER_HOST_TO_DEVICE, &block[4]);
  block[8] = setup[1];
  std::memcpy(&block[10], &setup[2], 4);  // wValue, wIndex: both little-endian already
  base::StoreLE32(length, &block[16]);
  // An empty data stage may come with a null `outData`, which must not reach memcpy.
  if (!in && length != 0) std::memcpy(&block[TRANSFER_HEADER_SIZE], outData, length);

  // Empty for OUT, so the call below then passes a null output buffer of size 0.
  std::vector<std::uint8_t> reply(in ? length : 0);
  std::uint32_t returned = 0;
  const std::uint32_t error = m_sim->IoControl(
      IOCTL_CONTROL_REQUEST, block.data(), static_cast<std::uint32_t>(block.size()),
      reply.empty() ? nullptr : reply.data(), static_cast<std::uint32_t>(reply.size()), &returned);
  if (error != 0) return {OutcomeOf(error), 0, {}};
  if (in) {
    // The bootloader may return less than was asked: 10 bytes for a request of 64 are reported as
    // 10.
    reply.resize(returned);
    return {UrbOutcome::Done, returned, std::move(reply)};
  }
  // An OUT reports bytes handed back only when it fell short: it moved one byte less.
  const std::uint32_t moved = returned == 0 || length == 0 ? length : length - 1;
  // An OUT of 64 bytes reports 64 when nothing was handed back, and 63 otherwise.
  return {UrbOutcome::Done, moved, {}};
}

ExportedDevice SimUsbDevice::Export(const std::string& busid, std::uint32_t busnum,
                                    std::uint32_t devnum) const {
  ExportedDevice d;
  d.path = "/sys/devices/platform/velora-sim/usb" + std::to_string(busnum) + "/" + busid;
  d.busid = busid;
  d.busnum = busnum;
  d.devnum = devnum;
  d.speed = USBIP_SPEED_HIGH;
  // Read from the patched descriptor, so a client's list shows the same ids as enumeration does.
  d.idVendor = Le16(&m_deviceDescriptor[8]);
  d.idProduct = Le16(&m_deviceDescriptor[10]);
  d.bcdDevice = Le16(&m_deviceDescriptor[12]);
  d.bDeviceClass = m_deviceDescriptor[4];
  d.bDeviceSubClass = m_deviceDescriptor[5];
  d.bDeviceProtocol = m_deviceDescriptor[6];
  d.bConfigurationValue = 1;
  d.bNumConfigurations = m_deviceDescriptor[17];
  if (!m_configs.empty()) {
    // The interface descriptors of the first configuration (type 4), in order.
    const std::vector<std::uint8_t>& config = m_configs.front();
    // Each descriptor starts with its own length and then its type, so the length leads to the
    // next one. A length of 0 would never advance and ends the walk.
    for (std::size_t at = 0; at + 1 < config.size() && config[at] != 0; at += config[at]) {
      // The second test keeps bytes 5 to 7 (class, subclass, protocol) inside the buffer. An
      // interface descriptor at offset 9 has them at 14 to 16.
      if (config[at + 1] == 4 && at + 8 <= config.size()) {
        d.interfaces.push_back({config[at + 5], config[at + 6], config[at + 7]});
      }
    }
  }
  return d;
}

}  // namespace velora::sim::usbip
