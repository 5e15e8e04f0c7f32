// What a board's turn means, decided here for every front end: the result line the record keeps
// and the command line, a service or a page show. A run's own record gives it (the engine words
// the reason); a turn that never became a run says why.
#pragma once

#include "device/DriverFailure.h"
#include "engine/RunOutcome.h"
#include "station/RecordLine.h"
#include "station/StationEvents.h"

namespace velora::station {

// The exit code a run's ending alone gives: 0 ok; 3 for a package refused before anything was
// erased (malformed, another product, a request the platform cannot carry); 4 when no device
// is at the path; 2 for a path no device can have; 1 for every other failure.
int ExitCodeOf(const RunOutcome& run);

// The exit code of a device that could not be used: 4 when nothing was at the path (absent or
// not connected when opened), 2 for a path no device can have, 1 for every other fault.
int ExitCodeOfDeviceFault(TransportFault fault);

// The result fields of one run's outcome on `device` (time, run id, package and tags empty).
RecordLine ResultOfRun(const DeviceIdentity& device, const RunOutcome& run);

// The result line of a board's turn, naming `package` and `tags`.
RecordLine ResultLineOf(const StartedRun& run, const RunEnding& ending,
                        const PackageIdentity& package, const LineTags& tags);

}  // namespace velora::station
