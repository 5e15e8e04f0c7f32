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
    {DRIVER_ERROR_INSUFFICIENT_BUFFER, "reply buffer too small"},
    {DRIVER_ERROR_INVALID_NAME, "malformed device path"},
    {DRIVER_ERROR_BUSY, "interface in use by another program or driver"},
    {DRIVER_ERROR_IO_DEVICE, "USB transfer failed"},
    {DRIVER_ERROR_DEVICE_NOT_CONNECTED, "device removed"},
    {DRIVER_ERROR_INDEX_NOT_INTERFACE, "refused before sending: wIndex names no interface"},
    {DRIVER_ERROR_TRANSFER_TOO_LARGE, "refused before sending: too long for one control transfer"},
};

// The classification of a last-error value; the stage decides where the same value means
// something else at the open than afterwards.
struct FaultRule {
  std::uint32_t error;
  TransportFault atOpen;  // the open itself (Stage::Open)
  TransportFault later;   // the descriptor read and the requests of an opened device
};

constexpr FaultRule FAULT_RULES[] = {
    {DRIVER_ERROR_GEN_FAILURE, TransportFault::Stalled, TransportFault::Stalled},
    {DRIVER_ERROR_TIMEOUT, TransportFault::TimedOut, TransportFault::TimedOut},
    // Gone at the open is no device there, whichever way the driver says it; gone afterwards
    // is a removal.
    {DRIVER_ERROR_FILE_NOT_FOUND, TransportFault::NotFound, TransportFault::Removed},
    {DRIVER_ERROR_DEVICE_NOT_CONNECTED, TransportFault::NotFound, TransportFault::Removed},
    {DRIVER_ERROR_ACCESS_DENIED, TransportFault::NoPermission, TransportFault::NoPermission},
    {DRIVER_ERROR_BUSY, TransportFault::InUse, TransportFault::InUse},
    {DRIVER_ERROR_INVALID_NAME, TransportFault::BadPath, TransportFault::Other},
    // A malformed path at the open; a malformed input block afterwards (our own fault).
    {DRIVER_ERROR_INVALID_PARAMETER, TransportFault::BadPath, TransportFault::Other},
    {DRIVER_ERROR_INDEX_NOT_INTERFACE, TransportFault::IndexNotInterface,
     TransportFault::IndexNotInterface},
    {DRIVER_ERROR_TRANSFER_TOO_LARGE, TransportFault::TooLarge, TransportFault::TooLarge},
};

struct FaultName {
  TransportFault fault;
  const char* word;
};

constexpr FaultName FAULT_WORDS[] = {
    {TransportFault::None, "none"},
    {TransportFault::Stalled, "stalled"},
    {TransportFault::TimedOut, "timed-out"},
    {TransportFault::Removed, "removed"},
    {TransportFault::WrongLength, "wrong-length"},
    {TransportFault::NoPermission, "no-permission"},
    {TransportFault::NotFound, "not-found"},
    {TransportFault::InUse, "in-use"},
    {TransportFault::BadPath, "bad-path"},
    {TransportFault::IndexNotInterface, "index-not-interface"},
    {TransportFault::TooLarge, "too-large"},
    {TransportFault::Other, "other"},
};

}  // namespace

TransportFault FaultOf(const DriverFailure& failure) {
  // A call the driver carried that moved another number of bytes than asked.
  if (failure.error == 0) return TransportFault::WrongLength;
  for (const FaultRule& rule : FAULT_RULES) {
    if (rule.error != failure.error) continue;
    return failure.stage == DriverFailure::Stage::Open ? rule.atOpen : rule.later;
  }
  return TransportFault::Other;
}

const char* FaultWord(TransportFault fault) {
  for (const FaultName& entry : FAULT_WORDS) {
    if (entry.fault == fault) return entry.word;
  }
  return "other";
}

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
