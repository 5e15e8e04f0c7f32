/*
 * Sorts a driver error into the fault kinds that a run's record reports. The error number settles
 * most cases by itself; the request's stage is consulted only for the two numbers that mean
 * something else at the open than later.
 */
#include "engine/RunOutcome.h"

namespace velora {

TransportFault FaultOf(const DriverFailure& failure) {
  // Error 0 is no driver error, so a failure recorded with it is one of transferred length.
  if (failure.error == 0) return TransportFault::WrongLength;
  switch (failure.error) {
    case DRIVER_ERROR_GEN_FAILURE: return TransportFault::Stalled;
    case DRIVER_ERROR_TIMEOUT: return TransportFault::TimedOut;
    case DRIVER_ERROR_DEVICE_NOT_CONNECTED: return TransportFault::Removed;
    case DRIVER_ERROR_ACCESS_DENIED: return TransportFault::NoPermission;
    case DRIVER_ERROR_BUSY: return TransportFault::InUse;
    case DRIVER_ERROR_INDEX_NOT_INTERFACE: return TransportFault::IndexNotInterface;
    case DRIVER_ERROR_TRANSFER_TOO_LARGE: return TransportFault::TooLarge;
    case DRIVER_ERROR_FILE_NOT_FOUND:
      // Gone during a request is a removal; at the open, nothing was there.
      return failure.stage == DriverFailure::Stage::Open ? TransportFault::NotFound
                                                         : TransportFault::Removed;
    // A parameter error blames the device path only while opening.
    case DRIVER_ERROR_INVALID_PARAMETER:
      if (failure.stage == DriverFailure::Stage::Open) return TransportFault::BadPath;
      return TransportFault::Other;
    default: return TransportFault::Other;
  }
}

}  // namespace velora
