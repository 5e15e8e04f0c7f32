#include "device/DriverFailure.h"

#include <algorithm>
#include <mutex>
#include <type_traits>

#include "device/backends/DriverInterface.h"

namespace velora {

namespace {

std::mutex g_observerLock;
DriverFailureObserver g_observer;  // guarded by g_observerLock

// The calling thread's last failure, as plain data. A thread-local variable with a destructor
// breaks the Windows build's threads: MinGW's emulated thread-local storage frees such a
// variable before its destructor runs (the heap is corrupted when the thread ends), and the
// destructor's registration keeps velora_upgrade.dll loaded from inside the DLL itself.
constexpr std::size_t THREAD_FAILURE_PATH_CAPACITY = 1024;  // longer paths are kept cut short

struct ThreadFailure {
  bool set;
  DriverFailure::Stage stage;
  std::uint32_t error;
  TransferRequest request;
  std::uint32_t expected;
  std::uint32_t returned;
  std::size_t pathLength;
  wchar_t path[THREAD_FAILURE_PATH_CAPACITY];
};
static_assert(std::is_trivially_destructible_v<ThreadFailure>);

thread_local ThreadFailure t_lastFailure;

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
  ThreadFailure& kept = t_lastFailure;
  kept.set = true;
  kept.stage = failure.stage;
  kept.error = failure.error;
  kept.request = failure.request;
  kept.expected = failure.expected;
  kept.returned = failure.returned;
  kept.pathLength = std::min(failure.path.size(), THREAD_FAILURE_PATH_CAPACITY);
  std::copy_n(failure.path.data(), kept.pathLength, kept.path);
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
  ThreadFailure& kept = t_lastFailure;
  if (!kept.set) return std::nullopt;
  kept.set = false;
  DriverFailure failure;
  failure.stage = kept.stage;
  failure.path.assign(kept.path, kept.pathLength);
  failure.error = kept.error;
  failure.request = kept.request;
  failure.expected = kept.expected;
  failure.returned = kept.returned;
  return failure;
}

void ForgetThreadDriverFailure() {
  t_lastFailure.set = false;
}

std::string DriverErrorName(std::uint32_t error) {
  for (const ErrorName& entry : ERROR_NAMES) {
    if (entry.error == error) return entry.name;
  }
  return "error " + std::to_string(error);
}

}  // namespace velora
