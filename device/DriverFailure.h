// Word of each failed driver call, for a front end that explains failures to its user
// (velora --verbose names them; velora flash turns some into one sentence).
//
// The transport itself still reports failures by DeviceStatus alone and prints nothing: it
// only hands each failure to the observer, if one is installed.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "device/protocol/DriverProtocol.h"

namespace velora {

struct DriverFailure {
  enum class Stage { Open, Descriptor, Request };
  Stage stage = Stage::Open;
  std::wstring path;
  std::uint32_t error = 0;     // the last-error value of a refused call; 0 for a wrong byte count
  TransferRequest request{};   // Stage::Request: the record as the caller filled it
  std::uint32_t expected = 0;  // byte counts of a call that moved the wrong number of bytes
  std::uint32_t returned = 0;
};

// Installs (or with an empty function removes) the observer. It is called on the thread of the
// failed call, after the call and outside every transport lock; it must not use the
// transport. Not to be changed while another thread uses the transport.
using DriverFailureObserver = std::function<void(const DriverFailure& failure)>;
void SetDriverFailureObserver(DriverFailureObserver observer);

// Called by the transport for every failed driver call; leaves the last-error value alone.
void ReportDriverFailure(const DriverFailure& failure);

// The last failure reported on the calling thread, and forgetting it. A caller that wants to
// say why one of its own operations failed forgets before the operation and takes after it:
// a failure that needed no driver call (an unregistered handle) leaves nothing to take.
std::optional<DriverFailure> TakeThreadDriverFailure();
void ForgetThreadDriverFailure();

// A short English name of a last-error value the back-ends report ("timed out", "stalled",
// "device removed", ...); "error N" for one they never set.
std::string DriverErrorName(std::uint32_t error);

}  // namespace velora
