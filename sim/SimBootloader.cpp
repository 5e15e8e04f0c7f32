#include "sim/SimBootloader.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "device/DriverInterface.h"
#include "device/TransferRequest.h"
#include "sim/SimFiles.h"
#include "sim/SimReport.h"

namespace velora::sim {
namespace {

// One lock for every log file, so lines of devices sharing a file never interleave.
std::mutex& LogFileLock() {
  static std::mutex* lock = new std::mutex;  // never destroyed: usable until the very end
  return *lock;
}

void PutU16(std::uint8_t* at, std::uint16_t v) {
  at[0] = static_cast<std::uint8_t>(v);
  at[1] = static_cast<std::uint8_t>(v >> 8);
}

void PutU32(std::uint8_t* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t GetU32(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
         (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

void PutText(std::uint8_t* field, const std::string& text) {
  std::memcpy(field, text.data(), text.size());  // the field is zeroed: the NUL follows
}

std::string FormatLogLine(const ControlRecord& record) {
  char head[64];
  std::snprintf(head, sizeof head, "%s %u %04x %04x %u ", record.deviceToHost ? "IN" : "OUT",
                static_cast<unsigned>(record.request), static_cast<unsigned>(record.value),
                static_cast<unsigned>(record.index), static_cast<unsigned>(record.length));
  std::string line = head;
  if (record.data.empty()) {
    line += '-';
    return line;
  }
  static constexpr char HEX[] = "0123456789abcdef";
  line.reserve(line.size() + record.data.size() * 2);
  for (const std::uint8_t byte : record.data) {
    line += HEX[byte >> 4];
    line += HEX[byte & 0x0F];
  }
  return line;
}

void Delay(std::uint32_t microseconds) {
  if (microseconds != 0) std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
}

}  // namespace

std::shared_ptr<SimBootloader> SimBootloader::Create(SimSettings settings, std::string& problem) {
  std::shared_ptr<SimBootloader> device(new SimBootloader(std::move(settings)));
  if (!device->LoadImage(1, problem) || !device->LoadImage(2, problem)) return nullptr;
  if (!device->m_settings.logFile.empty()) {
    // The log is written line by line later on; a log that can never be written is told now.
    const std::string logProblem = CheckLogWritable(device->m_settings.logFile);
    if (!logProblem.empty()) {
      ReportProblem(logProblem);
      device->m_logProblemReported = true;
    }
  }
  return device;
}

SimBootloader::SimBootloader(SimSettings settings) : m_settings(std::move(settings)) {
  m_images[0].path = m_settings.image1;
  m_images[1].path = m_settings.image2;
  if (m_settings.unplugAfter && *m_settings.unplugAfter == 0) UnplugLocked();
}

SimBootloader::~SimBootloader() {
  std::lock_guard guard(m_lock);
  SaveImagesLocked();
}

bool SimBootloader::LoadImage(std::uint8_t area, std::string& problem) {
  Image& image = m_images[area - 1];
  if (image.path.empty()) return true;
  const ImageRead read = ReadImageFile(image.path, SIM_FLASH_SIZE);
  problem = read.error;
  // A device whose flash would silently not be kept is refused from the start.
  if (problem.empty()) problem = CheckImageWritable(image.path);
  if (!problem.empty()) return false;
  const auto size = static_cast<std::uint32_t>(read.bytes.size());
  std::lock_guard guard(m_lock);
  m_flash.Store(area, 0, read.bytes.data(), size);
  image.extent = size;
  image.dirty = false;
  return true;
}

bool SimBootloader::SaveImagesLocked() {
  bool saved = true;
  for (std::size_t i = 0; i < m_images.size(); ++i) {
    Image& image = m_images[i];
    if (image.path.empty() || !image.dirty) continue;
    std::vector<std::uint8_t> bytes(image.extent);
    m_flash.Read(static_cast<std::uint8_t>(i + 1), 0, image.extent, bytes.data());
    const std::string problem = ReplaceFile(image.path, bytes);
    if (problem.empty()) {
      image.dirty = false;
    } else {
      ReportProblem(problem);
      saved = false;
    }
  }
  return saved;
}

void SimBootloader::MarkChanged(std::uint8_t area, std::uint32_t address, std::uint32_t length,
                                bool stored) {
  if (area != 1 && area != 2) return;
  Image& image = m_images[area - 1];
  if (image.path.empty() || length == 0 || address >= SIM_FLASH_SIZE) return;
  image.dirty = true;
  // Erased bytes beyond the file's end read as 0xFF anyway: only stored bytes extend it.
  if (stored) {
    const std::uint32_t end = address + std::min(length, SIM_FLASH_SIZE - address);
    image.extent = std::max(image.extent, end);
  }
}

void SimBootloader::UnplugLocked() {
  m_plugged = false;
  ++m_generation;
}

void SimBootloader::InjectFault(const Fault& fault) {
  std::lock_guard guard(m_lock);
  m_faults.push_back({fault, 0});
}

void SimBootloader::ClearFaults() {
  std::lock_guard guard(m_lock);
  m_faults.clear();
}

std::vector<ControlRecord> SimBootloader::Log() const {
  std::lock_guard guard(m_lock);
  return std::vector<ControlRecord>(m_log.begin(), m_log.end());
}

void SimBootloader::ClearLog() {
  std::lock_guard guard(m_lock);
  m_log.clear();
  m_logBytes = 0;
}

std::vector<std::uint8_t> SimBootloader::ReadFlash(std::uint8_t area, std::uint32_t address,
                                                   std::uint32_t length) const {
  std::vector<std::uint8_t> bytes(length);
  std::lock_guard guard(m_lock);
  m_flash.Read(area, address, length, bytes.data());
  return bytes;
}

void SimBootloader::WriteFlash(std::uint8_t area, std::uint32_t address,
                               const std::vector<std::uint8_t>& bytes) {
  std::lock_guard guard(m_lock);
  const auto length = static_cast<std::uint32_t>(std::min<std::size_t>(bytes.size(), SIM_FLASH_SIZE));
  m_flash.Store(area, address, bytes.data(), length);
  MarkChanged(area, address, length, true);
}

void SimBootloader::SetReplyOverride(std::uint8_t request, std::vector<std::uint8_t> reply) {
  std::lock_guard guard(m_lock);
  if (reply.empty()) {
    m_overrides.erase(request);
  } else {
    m_overrides[request] = std::move(reply);
  }
}

bool SimBootloader::IsPlugged() const {
  std::lock_guard guard(m_lock);
  return m_plugged;
}

void SimBootloader::SetPlugged(bool plugged) {
  std::lock_guard guard(m_lock);
  if (plugged) {
    m_plugged = true;
  } else if (m_plugged) {
    UnplugLocked();
  }
}

int SimBootloader::OpenInterfaces() const {
  std::lock_guard guard(m_lock);
  return m_openInterfaces;
}

std::uint8_t SimBootloader::Status() const {
  std::lock_guard guard(m_lock);
  return m_status;
}

std::size_t SimBootloader::StoredPages() const {
  std::lock_guard guard(m_lock);
  return m_flash.StoredPages();
}

bool SimBootloader::SaveImages() {
  std::lock_guard guard(m_lock);
  return SaveImagesLocked();
}

std::uint64_t SimBootloader::Attach() {
  std::lock_guard guard(m_lock);
  if (!m_plugged) return 0;
  ++m_openInterfaces;
  return m_generation;
}

void SimBootloader::Detach() {
  std::lock_guard guard(m_lock);
  --m_openInterfaces;
  SaveImagesLocked();
}

std::array<std::uint8_t, 18> SimBootloader::DeviceDescriptor() const {
  std::array<std::uint8_t, 18> d{};
  d[0] = 18;    // bLength
  d[1] = 1;     // DEVICE
  PutU16(&d[2], 0x0200);  // USB 2.0
  d[7] = 64;    // bMaxPacketSize0
  PutU16(&d[8], static_cast<std::uint16_t>(m_settings.productId >> 16));  // idVendor
  PutU16(&d[10], static_cast<std::uint16_t>(m_settings.productId));      // idProduct
  PutU16(&d[12], 0x0100);  // bcdDevice
  d[17] = m_settings.configs;
  return d;
}

std::vector<std::uint8_t> SimBootloader::ConfigDescriptor(std::uint8_t index) const {
  // Configuration, one interface in firmware-upgrade mode, and its functional descriptor.
  std::vector<std::uint8_t> d = {
      9, 2, 27, 0, 1, static_cast<std::uint8_t>(index + 1), 0, 0x80, 50,
      9, 4, 0, 0, 0, 0xFE, 0x01, 0x02, 0,
      9, 0x21, 0x0B, 0xFF, 0x00, 0x00, 0x10, 0x10, 0x01,
  };
  return d;
}

std::uint32_t SimBootloader::IoControl(std::uint64_t generation, std::uint32_t code,
                                       const void* in, std::uint32_t inSize, void* out,
                                       std::uint32_t outSize, std::uint32_t* returned) {
  *returned = 0;
  std::lock_guard guard(m_lock);
  if (!m_plugged || generation != m_generation) return SIM_ERROR_DEVICE_NOT_CONNECTED;
  switch (code) {
    case IOCTL_GET_DEVICE_DESCRIPTOR: {
      if (inSize != 0) return SIM_ERROR_INVALID_PARAMETER;
      const std::array<std::uint8_t, 18> descriptor = DeviceDescriptor();
      if (out == nullptr || outSize < descriptor.size()) return SIM_ERROR_INSUFFICIENT_BUFFER;
      std::memcpy(out, descriptor.data(), descriptor.size());
      *returned = static_cast<std::uint32_t>(descriptor.size());
      return 0;
    }
    case IOCTL_GET_CONFIG_DESCRIPTOR: {
      if (in == nullptr || inSize != 1) return SIM_ERROR_INVALID_PARAMETER;
      const std::uint8_t index = *static_cast<const std::uint8_t*>(in);
      if (index >= m_settings.configs) return SIM_ERROR_GEN_FAILURE;
      const std::vector<std::uint8_t> descriptor = ConfigDescriptor(index);
      if (out == nullptr && outSize != 0) return SIM_ERROR_INVALID_PARAMETER;
      const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(descriptor.size(), outSize));
      if (count != 0) std::memcpy(out, descriptor.data(), count);
      *returned = count;
      return 0;
    }
    case IOCTL_CONTROL_REQUEST:
      return ControlTransfer(static_cast<const std::uint8_t*>(in), inSize, out, outSize, returned);
    default:
      return SIM_ERROR_INVALID_FUNCTION;
  }
}

SimBootloader::FiredFaults SimBootloader::CountFaults(std::uint8_t request) {
  FiredFaults fired;
  for (auto it = m_faults.begin(); it != m_faults.end();) {
    if (it->fault.request != ANY_REQUEST && it->fault.request != request) {
      ++it;
      continue;
    }
    if (++it->seen < it->fault.nth) {
      ++it;
      continue;
    }
    switch (it->fault.kind) {
      case FaultKind::RefuseTransfer: fired.refuse = true; break;
      case FaultKind::ShortReply: fired.shortReply = true; break;
      case FaultKind::BadStatus: fired.badStatus = true; break;
      case FaultKind::Unplug: fired.unplug = true; break;
    }
    it = m_faults.erase(it);
  }
  return fired;
}

std::uint32_t SimBootloader::ControlTransfer(const std::uint8_t* in, std::uint32_t inSize,
                                             void* out, std::uint32_t outSize,
                                             std::uint32_t* returned) {
  // The driver's own checks of the input block: nothing reaches the device when they fail.
  if (in == nullptr || inSize < TRANSFER_HEADER_SIZE) return SIM_ERROR_INVALID_PARAMETER;
  TransferRequest header;
  std::memcpy(&header, in, sizeof header);
  const std::uint32_t length = GetU32(in + 16);
  if (std::uint64_t{TRANSFER_HEADER_SIZE} + length != inSize) return SIM_ERROR_INVALID_PARAMETER;
  if (header.function != URB_FUNCTION_CLASS_INTERFACE) return SIM_ERROR_INVALID_PARAMETER;
  const bool deviceToHost = header.direction == TRANSFER_DEVICE_TO_HOST;
  if (deviceToHost && length != 0 && (out == nullptr || outSize < length)) {
    return SIM_ERROR_INSUFFICIENT_BUFFER;
  }
  const std::uint8_t* payload = in + TRANSFER_HEADER_SIZE;

  const FiredFaults fired = CountFaults(header.request);
  if (fired.unplug) {
    UnplugLocked();
    return SIM_ERROR_DEVICE_NOT_CONNECTED;
  }

  ControlRecord record{deviceToHost, header.request, header.value, header.index, length, {}};
  if (!deviceToHost) record.data.assign(payload, payload + length);

  // A bad status shows in the reply of a status request it hits, else from the next one on.
  if (fired.badStatus) m_status = SIM_STATUS_INJECTED;
  std::optional<std::vector<std::uint8_t>> reply;
  if (!fired.refuse) {
    reply = Serve(deviceToHost, header.request, header.value, header.index, payload, length);
  }
  if (fired.badStatus) m_status = SIM_STATUS_INJECTED;

  std::uint32_t error = 0;
  if (!reply) {
    error = SIM_ERROR_GEN_FAILURE;
  } else if (deviceToHost && length != 0) {
    const std::uint32_t count = fired.shortReply ? length - 1 : length;
    std::memcpy(out, reply->data(), count);
    record.data.assign(reply->begin(), reply->begin() + count);
    *returned = count;
  } else {
    *returned = fired.shortReply ? 1 : 0;  // a driver that reports a byte it never moved
  }
  Record(std::move(record));

  ++m_served;
  if (m_settings.unplugAfter && m_served == *m_settings.unplugAfter) UnplugLocked();
  return error;
}

std::optional<std::vector<std::uint8_t>> SimBootloader::Serve(bool deviceToHost,
                                                              std::uint8_t request,
                                                              std::uint16_t value,
                                                              std::uint16_t index,
                                                              const std::uint8_t* payload,
                                                              std::uint32_t length) {
  if (deviceToHost) {
    if (const auto it = m_overrides.find(request); it != m_overrides.end()) {
      std::vector<std::uint8_t> reply = it->second;
      reply.resize(length, 0);
      return reply;
    }
  }
  const std::uint8_t area = static_cast<std::uint8_t>(value >> 8);
  const std::uint32_t address = (static_cast<std::uint32_t>(value & 0xFF) << 16) | index;
  const bool noAddress = value == 0 && index == 0;
  const auto in = [&](std::uint32_t expected) { return deviceToHost && noAddress && length == expected; };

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
      if (!deviceToHost && noAddress && length == 16) {
        m_status = SIM_STATUS_OK;
        return std::vector<std::uint8_t>{};
      }
      break;
    default:
      break;
  }
  return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> SimBootloader::Write(std::uint8_t area,
                                                              std::uint32_t address,
                                                              const std::uint8_t* payload,
                                                              std::uint32_t length) {
  std::uint64_t maxBlock = SIM_OTHER_AREA_MAX_WRITE;
  if (area == 1) maxBlock = std::uint64_t{m_settings.blockKiB1} * 1024;
  if (area == 2) maxBlock = std::uint64_t{m_settings.blockKiB2} * 1024;
  if (length == 0 || length > maxBlock || std::uint64_t{address} + length > SIM_FLASH_SIZE) {
    return std::nullopt;
  }
  Delay(m_settings.writeDelayUs);
  const bool wasErased = m_flash.Program(area, address, payload, length);
  MarkChanged(area, address, length, true);
  m_status = wasErased ? SIM_STATUS_OK : SIM_STATUS_NOT_ERASED;
  return std::vector<std::uint8_t>{};
}

std::optional<std::vector<std::uint8_t>> SimBootloader::Erase(std::uint8_t area,
                                                              std::uint32_t address,
                                                              const std::uint8_t* payload,
                                                              std::uint32_t length) {
  if (length != 4) return std::nullopt;
  const std::uint32_t count = GetU32(payload);
  if (count == 0 || count > SIM_MAX_ERASE || std::uint64_t{address} + count > SIM_FLASH_SIZE) {
    return std::nullopt;
  }
  Delay(m_settings.eraseDelayUs);
  m_flash.Erase(area, address, count);
  MarkChanged(area, address, count, false);
  m_status = SIM_STATUS_OK;
  return std::vector<std::uint8_t>{};
}

std::vector<std::uint8_t> SimBootloader::ProductReply() const {
  std::vector<std::uint8_t> reply(20, 0);
  PutU32(&reply[0], m_settings.productId);
  PutU32(&reply[4], 0x100);  // fields the host does not read: kept distinct from the block sizes
  PutU32(&reply[8], m_settings.blockKiB1);
  PutU32(&reply[12], 0x100);
  PutU32(&reply[16], m_settings.blockKiB2);
  return reply;
}

std::vector<std::uint8_t> SimBootloader::DeviceInfoReply() const {
  std::vector<std::uint8_t> reply(44, 0);
  PutU32(&reply[0], SIM_DEVICE_INFO_SIGNATURE);
  PutText(&reply[4], m_settings.info1);
  PutText(&reply[36], m_settings.info2);
  return reply;
}

std::vector<std::uint8_t> SimBootloader::AppInfoReply() const {
  std::vector<std::uint8_t> reply(40, 0);
  PutU32(&reply[0], SIM_APP_INFO_SIGNATURE);
  reply[5] = m_settings.odm;
  PutText(&reply[8], m_settings.appText);
  return reply;
}

void SimBootloader::Record(ControlRecord record) {
  if (!m_settings.logFile.empty()) {
    const std::string line = FormatLogLine(record);
    std::string problem;
    {
      std::lock_guard fileGuard(LogFileLock());
      problem = AppendLine(m_settings.logFile, line);
    }
    if (!problem.empty() && !m_logProblemReported) {
      ReportProblem(problem);
      m_logProblemReported = true;
    }
  }
  // The memory record keeps the latest requests only, so that a long-lived device (the demo
  // upgrading again and again) does not grow by every package it receives.
  m_logBytes += record.data.size();
  m_log.push_back(std::move(record));
  while (m_log.size() > SIM_LOG_MAX_RECORDS || m_logBytes > SIM_LOG_MAX_DATA_BYTES) {
    m_logBytes -= m_log.front().data.size();
    m_log.pop_front();
  }
}

}  // namespace velora::sim
