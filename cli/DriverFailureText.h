// What the command line tells its user about a failed driver call: every failure by name
// under --verbose, and one sentence for the failures a user can act on (no permission, no
// device at that path, a request Linux's USB stack would refuse). The failures themselves come
// from the operation that met them (a run's record, the calling thread's last failure).
#pragma once

#include <iosfwd>
#include <string>

#include "device/DriverFailure.h"

namespace velora::cli {

// One line naming the failure: path, stage, the request's fields, the error's name.
std::string DescribeDriverFailure(const DriverFailure& failure);

// The sentence for a failure a user can act on; empty for the others.
std::string ExplainDriverFailure(const DriverFailure& failure);

// With `verbose`, writes each failure of the transport to `err` as it happens (from the thread
// that met it) while it lives; without, it does nothing.
class DriverFailureWatch {
 public:
  DriverFailureWatch(bool verbose, std::ostream& err);
  ~DriverFailureWatch();
  DriverFailureWatch(const DriverFailureWatch&) = delete;
  DriverFailureWatch& operator=(const DriverFailureWatch&) = delete;

 private:
  bool m_verbose;
};

}  // namespace velora::cli
