#include "device/DriverFailure.h"

#include <mutex>

#include "device/backends/DriverInterface.h"

namespace velora {

namespace {

std::mutex g_observerLock;
DriverFailureObserver g_observer;  // guarded by g_observerLock
thread_local std::optional<DriverFailure> t_lastFailure;

struct ErrorName {
  std::uint32_t error;
  const char* name;
};

constexpr ErrorName ERROR_NAMES[] = {
    {DRIVER_ERROR_INVALID_FUNCTION, "unknown request code"},
    {DRIVER_ERROR_FILE_NOT_FOUND, "no such device"},
    {DRIVER_ERROR_ACCESS_DENIED, "permission denied"},
    {DRIVER_ERROR_NOT_ENOUGH_MEMORY, "out of memory"},
    {DRIVER_ERROR_GEN_FAILURE, "stalled by the device"},
    {DRIVER_ERROR_INVALID_PARAMETER, "invalid parameter"},
    {DRIVER_ERROR_TIMEOUT, "timed out"},
    {122, "reply buffer too small"},
    {123, "malformed device path"},
    {DRIVER_ERROR_BUSY, "interface in use by another program or driver"},
    {DRIVER_ERROR_IO_DEVICE, "USB transfer failed"},
    {DRIVER_ERROR_DEVICE_NOT_CONNECTED, "device removed"},
    {DRIVER_ERROR_INDEX_NOT_INTERFACE, "refused before sending: wIndex names no interface"},
    {DRIVER_ERROR_TRANSFER_TOO_LARGE, "refused before sending: too long for one control transfer"},
};

}  // namespace

void SetDriverFailureObserver(DriverFailureObserver observer) {
  std::lock_guard guard(g_observerLock);
  g_observer = std::move(observer);
}

void ReportDriverFailure(const DriverFailure& failure) {
  t_lastFailure = failure;
  DriverFailureObserver observer;
  {
    std::lock_guard guard(g_observerLock);
    observer = g_observer;
  }
  if (!observer) return;
  const std::uint32_t error = DriverLastError();
  observer(failure);
  if (DriverLastError() != error) SetDriverLastError(error);
}

std::optional<DriverFailure> TakeThreadDriverFailure() {
  std::optional<DriverFailure> failure;
  failure.swap(t_lastFailure);
  return failure;
}

void ForgetThreadDriverFailure() {
  t_lastFailure.reset();
}

std::string DriverErrorName(std::uint32_t error) {
  for (const ErrorName& entry : ERROR_NAMES) {
    if (entry.error == error) return entry.name;
  }
  return "error " + std::to_string(error);
}

}  // namespace velora
