/*
 * Opens a driver interface, caches the device's USB descriptors and carries control transfers as
 * one block of header and payload. A device counts as open only once all its descriptors have been
 * read. A driver failure is gathered under m_lock but reported after its release, so an observer
 * that calls back into the device does not deadlock. LastErrorGuard carries the driver's error
 * value past the cleanup and the report.
 */
#include "device/DfuDevice.h"

#include <bit>
#include <cstring>
#include <limits>
#include <new>

#include "device/DriverFailure.h"
#include "device/LastErrorGuard.h"
#include "device/backends/DriverBackends.h"

namespace velora {

static_assert(std::endian::native == std::endian::little,
              "the driver header is the in-memory record, little-endian");

CDfuDevice::CDfuDevice(const wchar_t* path) : m_interfacePath(path) {}

CDfuDevice::~CDfuDevice() {
  Close();
}

DeviceStatus CDfuDevice::Open() {
  LastErrorGuard keepError;  // declared first: restores after the failure is reported
  std::optional<DriverFailure> failure;
  {
    std::lock_guard guard(m_lock);
    if (m_isOpen) return DEV_OK;
    m_driverHandle = OpenDriverInterface(m_interfacePath.c_str());
    if (m_driverHandle) {
      // ReadDescriptors sets `failure` on entry, so it holds a value even after DEV_OK; only the
      // status tells whether to report it.
      const DeviceStatus status = ReadDescriptors(failure);
      if (status == DEV_OK) {
        m_isOpen = true;
        return DEV_OK;
      }
      // Comes before the reset, because closing the interface may change the last-error value.
      keepError.Keep();
      m_driverHandle.reset();
    } else {
      keepError.Keep();
      failure = DriverFailure{DriverFailure::Stage::Open, m_interfacePath, DriverLastError()};
    }
  }
  ReportDriverFailure(*failure);
  return failure->stage == DriverFailure::Stage::Open ? DEV_OPEN_FAILED : DEV_DESCRIPTOR_FAILED;
}

// Runs with m_lock held, before m_isOpen is set. On failure m_configCount stays 0 and no slots
// remain; the caller closes the handle.
DeviceStatus CDfuDevice::ReadDescriptors(std::optional<DriverFailure>& failure) {
  m_configDescriptors.reset();
  m_configCount = 0;
  failure = DriverFailure{DriverFailure::Stage::Descriptor, m_interfacePath};

  m_deviceDescriptor.fill(0);
  std::uint32_t returned = 0;
  if (!m_driverHandle->IoControl(IOCTL_GET_DEVICE_DESCRIPTOR, nullptr, 0, m_deviceDescriptor.data(),
                                 DEVICE_DESCRIPTOR_SIZE, &returned)) {
    failure->error = DriverLastError();
    return DEV_DESCRIPTOR_FAILED;
  }
  // A short read is no driver error, so the two lengths are recorded instead of an error value.
  if (returned != DEVICE_DESCRIPTOR_SIZE) {
    failure->expected = DEVICE_DESCRIPTOR_SIZE;
    failure->returned = returned;
    return DEV_DESCRIPTOR_FAILED;
  }

  // The last byte, offset 17, is bNumConfigurations of the USB device descriptor. Each
  // configuration gets a 512-byte slot: a count of 2 makes 1024 bytes, with index 1 starting at
  // 512. The trailing () zeroes the array, so a shorter descriptor is followed by zeros.
  const std::uint8_t count = m_deviceDescriptor[DEVICE_DESCRIPTOR_SIZE - 1];
  if (count == 0) return DEV_OK;
  m_configDescriptors.reset(new (std::nothrow) std::uint8_t[count * CONFIG_DESCRIPTOR_SLOT]());
  if (!m_configDescriptors) {
    failure->error = DRIVER_ERROR_NOT_ENOUGH_MEMORY;
    return DEV_DESCRIPTOR_FAILED;
  }

  for (std::uint8_t index = 0; index < count; ++index) {
    std::uint8_t* slot = m_configDescriptors.get() + index * CONFIG_DESCRIPTOR_SLOT;
    if (!m_driverHandle->IoControl(IOCTL_GET_CONFIG_DESCRIPTOR, &index, 1, slot,
                                   CONFIG_DESCRIPTOR_SLOT, &returned)) {
      failure->error = DriverLastError();
      m_configDescriptors.reset();
      return DEV_DESCRIPTOR_FAILED;
    }
  }
  m_configCount = count;
  return DEV_OK;
}

DeviceStatus CDfuDevice::ControlRequest(const TransferRequest* request, void* data) {
  LastErrorGuard keepError;  // declared first: restores after the failure is reported
  std::optional<DriverFailure> failure;
  const DeviceStatus status = ControlRequestLocked(request, data, keepError, failure);
  if (failure) ReportDriverFailure(*failure);
  return status;
}

DeviceStatus CDfuDevice::ControlRequestLocked(const TransferRequest* request, void* data,
                                              LastErrorGuard& keepError,
                                              std::optional<DriverFailure>& failure) {
  std::lock_guard guard(m_lock);
  if (!m_isOpen) return DEV_NOT_OPEN;
  if (request == nullptr) return DEV_BAD_PARAMETER;

  const std::uint32_t length = request->length;
  if (length != 0 && data == nullptr) return DEV_BAD_PARAMETER;
  // Added in 64 bits, as a length near 4294967295 would wrap a 32-bit sum to a tiny allocation;
  // such a length is refused instead.
  const std::uint64_t inSize = std::uint64_t{TRANSFER_HEADER_SIZE} + length;
  if (inSize > std::numeric_limits<std::uint32_t>::max()) return DEV_BAD_PARAMETER;

  std::unique_ptr<std::uint8_t[]> input(new (std::nothrow)
                                            std::uint8_t[static_cast<std::size_t>(inSize)]);
  if (!input) return DEV_BAD_PARAMETER;
  // The first 16 bytes go out as they lie in memory, hence the little-endian assert above. The
  // length follows in bytes 16 to 19, low byte first: 4096 becomes 00 10 00 00.
  std::memcpy(input.get(), request, 16);
  for (int i = 0; i < 4; ++i) input[16 + i] = static_cast<std::uint8_t>(length >> (8 * i));

  const bool deviceToHost = request->direction == TRANSFER_DEVICE_TO_HOST;
  if (length != 0) {
    if (deviceToHost) {
      // The block was allocated uninitialised, so the reply's space is cleared before the driver
      // sees it.
      std::memset(input.get() + TRANSFER_HEADER_SIZE, 0, length);
    } else {
      std::memcpy(input.get() + TRANSFER_HEADER_SIZE, data, length);
    }
  }
  // A reply goes straight into the caller's buffer. A host-to-device transfer has no output, so
  // the driver must report 0 returned bytes for it to succeed.
  void* output = (deviceToHost && length != 0) ? data : nullptr;
  const std::uint32_t outputSize = output != nullptr ? length : 0;

  std::uint32_t returned = 0;
  if (!m_driverHandle->IoControl(IOCTL_CONTROL_REQUEST, input.get(),
                                 static_cast<std::uint32_t>(inSize), output, outputSize,
                                 &returned)) {
    keepError.Keep();
    failure =
        DriverFailure{DriverFailure::Stage::Request, m_interfacePath, DriverLastError(), *request};
    return DEV_REQUEST_FAILED;
  }
  // The length must match exactly: 64 bytes asked and 10 returned is a failure with error 0, which
  // FaultOf reads as WrongLength.
  if (returned == outputSize) return DEV_OK;
  failure = DriverFailure{
      DriverFailure::Stage::Request, m_interfacePath, 0, *request, outputSize, returned};
  return DEV_REQUEST_FAILED;
}

DeviceStatus CDfuDevice::CheckRequest(const TransferRequest* request) {
  std::optional<DriverFailure> failure;
  {
    std::lock_guard guard(m_lock);
    if (!m_isOpen) return DEV_NOT_OPEN;
    if (request == nullptr) return DEV_BAD_PARAMETER;
    // The refusal is itself the error value for the report, so the last-error value is not
    // consulted.
    const std::uint32_t refusal = m_driverHandle->RequestRefusal(*request);
    if (refusal == 0) return DEV_OK;
    failure = DriverFailure{DriverFailure::Stage::Request, m_interfacePath, refusal, *request};
  }
  ReportDriverFailure(*failure);
  return DEV_REQUEST_FAILED;
}

void CDfuDevice::Close() {
  std::lock_guard guard(m_lock);
  CloseLocked();
}

// Needs m_lock held. m_deviceDescriptor is not cleared, so DeviceDescriptor still gives the last
// bytes read after a close.
void CDfuDevice::CloseLocked() {
  if (!m_isOpen) return;
  m_configDescriptors.reset();
  m_configCount = 0;
  m_driverHandle.reset();
  m_isOpen = false;
}

bool CDfuDevice::IsOpen() const {
  std::lock_guard guard(m_lock);
  return m_isOpen;
}

std::array<std::uint8_t, DEVICE_DESCRIPTOR_SIZE> CDfuDevice::DeviceDescriptor() const {
  std::lock_guard guard(m_lock);
  return m_deviceDescriptor;
}

std::uint32_t CDfuDevice::ConfigCount() const {
  std::lock_guard guard(m_lock);
  return m_configCount;
}

// Returns a copy, since a later Close frees the slots.
std::vector<std::uint8_t> CDfuDevice::ConfigSlot(std::uint32_t index) const {
  std::lock_guard guard(m_lock);
  if (!m_configDescriptors || index >= m_configCount) return {};
  const std::uint8_t* slot = m_configDescriptors.get() + index * CONFIG_DESCRIPTOR_SLOT;
  return std::vector<std::uint8_t>(slot, slot + CONFIG_DESCRIPTOR_SLOT);
}

}  // namespace velora
