// What the command line tells its user about a failed driver call: every failure by name
// under --verbose, and one sentence for the failures a user can act on (no permission, no
// device at that path, a request Linux's USB stack would refuse).
#pragma once

#include <iosfwd>
#include <optional>
#include <string>

#include "device/DriverFailure.h"

namespace velora::cli {

// One line naming the failure: path, stage, the request's fields, the error's name.
std::string DescribeDriverFailure(const DriverFailure& failure);

// The sentence for a failure a user can act on; empty for the others.
std::string ExplainDriverFailure(const DriverFailure& failure);

// Watches the transport's failures while it lives: keeps the last one of each device path, and
// with `verbose` writes each to `err` as it happens (from the thread that met it).
class DriverFailureWatch {
 public:
  DriverFailureWatch(bool verbose, std::ostream& err);
  ~DriverFailureWatch();
  DriverFailureWatch(const DriverFailureWatch&) = delete;
  DriverFailureWatch& operator=(const DriverFailureWatch&) = delete;
};

// The last failure on `path` (UTF-8) seen by the watch in force; none without a watch or before
// any failure. ForgetDriverFailures() clears them (before runs whose failures are explained).
std::optional<DriverFailure> LastDriverFailure(const std::string& path);
void ForgetDriverFailures();

// The sentence for the last failure on `path`; empty when there is none to tell.
std::string ExplainLastDriverFailure(const std::string& path);

}  // namespace velora::cli
