/*
 * Puts every call on one simulated device under a single mutex and takes each control request
 * through one path: plug and generation check, input block checks, fault counting, the protocol
 * model, then the record. Flash changes made by the protocol model and by WriteFlash are both
 * reported to the image files, which are saved on Detach, on SaveImages and at destruction. The
 * plug generation ties an interface to the connection it opened: Attach hands it out, IoControl
 * checks it and Detach takes it back.
 */
#include "sim/SimBootloader.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "base/ByteOrder.h"
#include "device/protocol/DriverProtocol.h"

namespace velora::sim {

std::shared_ptr<SimBootloader> SimBootloader::Create(SimSettings settings, std::string& problem) {
  // The constructor is private, so std::make_shared could not call it.
  std::shared_ptr<SimBootloader> device(new SimBootloader(std::move(settings)));
  // Declared after `device`, so on failure the mutex is released before the last reference goes.
  // The destructor locks the same non-recursive mutex, and the opposite order would hang there.
  std::lock_guard guard(device->m_lock);
  if (!device->m_images.Load(1, device->m_flash, problem) ||
      !device->m_images.Load(2, device->m_flash, problem)) {
    return nullptr;
  }
  return device;
}

// The callback captures `this`, so the object must stay at one address. It takes no lock, because
// the protocol model serves requests with m_lock already held.
SimBootloader::SimBootloader(SimSettings settings)
    : m_settings(std::move(settings)),
      m_images(m_settings),
      m_protocol(m_settings, m_flash,
                 [this](std::uint8_t area, std::uint32_t address, std::uint32_t length,
                        bool stored) { m_images.MarkChanged(area, address, length, stored); }),
      m_log(m_settings.logFile) {
  // Zero needs its own case: ControlTransfer compares m_served after raising it, so its first
  // comparison is with 1.
  if (m_settings.unplugAfter && *m_settings.unplugAfter == 0) UnplugLocked();
  for (const Fault& fault : m_settings.faults) m_faults.Add(fault);
}

SimBootloader::~SimBootloader() {
  std::lock_guard guard(m_lock);
  m_images.Save(m_flash);
}

// The caller holds m_lock, except in the constructor, where no other thread can see the object
// yet. Raising the generation here makes interfaces stale for good: one attached at 1 still fails
// after a replug, because the device is then at 2.
void SimBootloader::UnplugLocked() {
  m_plugged = false;
  ++m_generation;
}

void SimBootloader::InjectFault(const Fault& fault) {
  std::lock_guard guard(m_lock);
  m_faults.Add(fault);
}

void SimBootloader::ClearFaults() {
  std::lock_guard guard(m_lock);
  m_faults.Clear();
}

std::vector<ControlRecord> SimBootloader::Log() const {
  std::lock_guard guard(m_lock);
  return m_log.Records();
}

void SimBootloader::ClearLog() {
  std::lock_guard guard(m_lock);
  m_log.Clear();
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
  // The size is capped before it is narrowed to 32 bits, so a very large vector cannot wrap to a
  // small length.
  const auto length =
      static_cast<std::uint32_t>(std::min<std::size_t>(bytes.size(), SIM_FLASH_SIZE));
  m_flash.Store(area, address, bytes.data(), length);
  m_images.MarkChanged(area, address, length, true);
}

void SimBootloader::SetReplyOverride(std::uint8_t request, std::vector<std::uint8_t> reply) {
  std::lock_guard guard(m_lock);
  m_protocol.SetReplyOverride(request, std::move(reply));
}

bool SimBootloader::IsPlugged() const {
  std::lock_guard guard(m_lock);
  return m_plugged;
}

void SimBootloader::SetPlugged(bool plugged) {
  std::lock_guard guard(m_lock);
  if (plugged) {
    // The generation already moved on at the unplug, so plugging in leaves it alone, and plugging
    // in a plugged device does not cut off its open interface.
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
  return m_protocol.Status();
}

std::size_t SimBootloader::StoredPages() const {
  std::lock_guard guard(m_lock);
  return m_flash.StoredPages();
}

bool SimBootloader::SaveImages() {
  std::lock_guard guard(m_lock);
  return m_images.Save(m_flash);
}

std::uint64_t SimBootloader::Attach(std::uint32_t* error) {
  std::lock_guard guard(m_lock);
  if (!m_plugged) {
    *error = SIM_ERROR_FILE_NOT_FOUND;
    return 0;
  }
  // A holder from before an unplug has an older generation and does not block a new Attach.
  // Generations start at 1 and go up, which leaves 0 free to mean failure or no holder.
  if (m_heldGeneration == m_generation) {
    *error = SIM_ERROR_BUSY;
    return 0;
  }
  ++m_openInterfaces;
  m_heldGeneration = m_generation;
  return m_generation;
}

void SimBootloader::Detach(std::uint64_t generation) {
  std::lock_guard guard(m_lock);
  --m_openInterfaces;
  // A late Detach must not release a newer holder. If A attached at 1, the device was replugged
  // and B attached at 2, then Detach(1) lowers the count but leaves B's hold.
  if (generation == m_heldGeneration) m_heldGeneration = 0;
  m_images.Save(m_flash);
}

std::uint32_t SimBootloader::IoControl(std::uint64_t generation, std::uint32_t code, const void* in,
                                       std::uint32_t inSize, void* out, std::uint32_t outSize,
                                       std::uint32_t* returned) {
  *returned = 0;
  std::lock_guard guard(m_lock);
  // The plug test catches a device that is out now, the generation test one that has been out and
  // come back since Attach.
  if (!m_plugged || generation != m_generation) return SIM_ERROR_DEVICE_NOT_CONNECTED;
  switch (code) {
    case IOCTL_GET_DEVICE_DESCRIPTOR: {
      if (inSize != 0) return SIM_ERROR_INVALID_PARAMETER;
      const std::array<std::uint8_t, 18> descriptor = m_protocol.DeviceDescriptor();
      if (out == nullptr || outSize < descriptor.size()) return SIM_ERROR_INSUFFICIENT_BUFFER;
      std::memcpy(out, descriptor.data(), descriptor.size());
      *returned = static_cast<std::uint32_t>(descriptor.size());
      return 0;
    }
    case IOCTL_GET_CONFIG_DESCRIPTOR: {
      if (in == nullptr || inSize != 1) return SIM_ERROR_INVALID_PARAMETER;
      const std::uint8_t index = *static_cast<const std::uint8_t*>(in);
      if (index >= m_settings.configs) return SIM_ERROR_GEN_FAILURE;
      const std::vector<std::uint8_t> descriptor = m_protocol.ConfigDescriptor(index);
      if (out == nullptr && outSize != 0) return SIM_ERROR_INVALID_PARAMETER;
      // Unlike the device descriptor, which needs room for all 18 bytes, this one is cut to the
      // buffer: with outSize 9 at most the first 9 bytes are copied. A null buffer of size 0
      // succeeds with a count of 0.
      const auto count =
          static_cast<std::uint32_t>(std::min<std::size_t>(descriptor.size(), outSize));
      if (count != 0) std::memcpy(out, descriptor.data(), count);
      *returned = count;
      return 0;
    }
    case IOCTL_CONTROL_REQUEST:
      return ControlTransfer(static_cast<const std::uint8_t*>(in), inSize, out, outSize, returned);
    default: return SIM_ERROR_INVALID_FUNCTION;
  }
}

std::uint32_t SimBootloader::ControlTransfer(const std::uint8_t* in, std::uint32_t inSize,
                                             void* out, std::uint32_t outSize,
                                             std::uint32_t* returned) {
  // The driver's own checks of the input block: nothing reaches the device when they fail.
  if (in == nullptr || inSize < TRANSFER_HEADER_SIZE) return SIM_ERROR_INVALID_PARAMETER;
  TransferRequest header;
  std::memcpy(&header, in, sizeof header);
  const std::uint32_t length = base::LoadLE32(in + 16);
  // The block must be exactly header plus `length` bytes, for reads too, so `payload` can be read
  // for `length` bytes in both directions.
  if (std::uint64_t{TRANSFER_HEADER_SIZE} + length != inSize) return SIM_ERROR_INVALID_PARAMETER;
  if (header.function != URB_FUNCTION_CLASS_INTERFACE) return SIM_ERROR_INVALID_PARAMETER;
  const bool deviceToHost = header.direction == TRANSFER_DEVICE_TO_HOST;
  // Tested before the faults are counted, so a request with too small a buffer uses up no fault,
  // leaves no record and does not count towards unplugAfter.
  if (deviceToHost && length != 0 && (out == nullptr || outSize < length)) {
    return SIM_ERROR_INSUFFICIENT_BUFFER;
  }
  const std::uint8_t* payload = in + TRANSFER_HEADER_SIZE;

  const FiredFaults fired = m_faults.Count(header.request);
  // Unplug wins over whatever else fired at this request. Those other faults are spent all the
  // same, and the request is neither recorded nor served.
  if (fired.unplug) {
    UnplugLocked();
    return SIM_ERROR_DEVICE_NOT_CONNECTED;
  }

  ControlRecord record{deviceToHost, header.request, header.value, header.index, length, {}};
  if (!deviceToHost) record.data.assign(payload, payload + length);

  // A bad status shows in the reply of a status request it hits, else from the next one on.
  if (fired.badStatus) m_protocol.SetStatus(SIM_STATUS_INJECTED);
  std::optional<std::vector<std::uint8_t>> reply;
  if (!fired.refuse && !fired.timeOut) {
    reply =
        m_protocol.Serve(deviceToHost, header.request, header.value, header.index, payload, length);
  }
  // Set again in case serving the request changed the status, which would hide the fault from
  // later requests.
  if (fired.badStatus) m_protocol.SetStatus(SIM_STATUS_INJECTED);

  std::uint32_t error = 0;
  if (!reply) {
    // An empty reply means a fault held the request back or the model refused it. When refusal and
    // time-out fire together, the time-out is reported.
    error = fired.timeOut ? SIM_ERROR_TIMEOUT : SIM_ERROR_GEN_FAILURE;
  } else if (deviceToHost && length != 0) {
    // A short reply drops the last byte: 64 requested gives 63, and 1 gives 0. The call still
    // succeeds, so only the returned count shows it.
    const std::uint32_t count = fired.shortReply ? length - 1 : length;
    std::memcpy(out, reply->data(), count);
    record.data.assign(reply->begin(), reply->begin() + count);
    *returned = count;
  } else {
    *returned = fired.shortReply ? 1 : 0;  // a driver that reports a byte it never moved
  }
  m_log.Record(std::move(record));

  ++m_served;
  // Tested after serving: with unplugAfter 3 the third request still gets its result and the
  // fourth finds the device gone. Refused and timed-out requests count too. Equality makes it
  // happen once, so a replugged device stays in.
  if (m_settings.unplugAfter && m_served == *m_settings.unplugAfter) UnplugLocked();
  return error;
}

}  // namespace velora::sim
