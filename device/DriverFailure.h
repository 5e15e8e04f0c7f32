// A failed driver call: its record, the one classification of what it means (TransportFault)
// with the stable word scripts read, and the observer that sees each failure as it happens.
//
// Every part of the system that says why a device failed (a run's record, velora info, the
// C interface) classifies through FaultOf; the sentence for people is the engine's
// (engine/DriverFailureText.h). The transport itself still reports failures by DeviceStatus
// alone and prints nothing: it only hands each failure to the observer, if one is installed.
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

// What the transport met. The numbers are those of the C interface's VELORA_FAULT_ values.
enum class TransportFault : std::uint8_t {
  None,
  Stalled,            // the device stalled the request
  TimedOut,           // no answer in time
  Removed,            // the device went away after it was opened
  WrongLength,        // the driver moved another number of bytes than asked (a short reply)
  NoPermission,       // the device could not be opened for lack of rights
  NotFound,           // no device at the path when it was opened (none there, or not connected)
  InUse,              // held by another program or driver
  BadPath,            // the path names no device of any back-end
  IndexNotInterface,  // the platform refuses the request's wIndex (Linux: its low byte)
  TooLarge,           // the platform cannot carry a data stage this long in one transfer
  Other,
};

// The one classification of a failed driver call: by its last-error value and its stage (a
// device missing at the open was never there; one missing afterwards was removed).
TransportFault FaultOf(const DriverFailure& failure);

// The stable word of a fault in JSON and record lines: "none", "stalled", "timed-out",
// "removed", "wrong-length", "no-permission", "not-found", "in-use", "bad-path",
// "index-not-interface", "too-large", "other".
const char* FaultWord(TransportFault fault);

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
