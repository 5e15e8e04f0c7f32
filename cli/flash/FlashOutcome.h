// One device's result of `velora flash`: the --json result object, the --record line (the
// same fields) and the text line for people.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/devices/DeviceIdentity.h"
#include "station/Json.h"
#include "station/RecordLine.h"
#include "station/UtcTime.h"

namespace velora::cli {

// What every result of one command names about the package, and what a line station adds to
// every result and record line (station/RecordLine.h).
using station::LineTags;
using station::PackageIdentity;

struct FlashOutcome {
  std::string time;   // when the attempt started, UTC, ISO 8601
  std::string runId;  // pairs the record's result line with its started line
  DeviceIdentity device;
  bool ok = false;
  int exitCode = 0;
  std::string result;   // a stable word: "ok", "file-error", "device-error", "erase-error", ...
  std::string message;  // the engine's text ("upgrade ok", "erase flash fail!", ...)
  std::string reason;   // why, in words
  std::string stage;  // where the run ended ("finished", "erase", "capability", ...); may be empty
  std::string
      fault;  // what the transport met ("none", "stalled", "not-found", ...); empty with stage
  std::vector<std::string> warnings;  // what the run met without failing, one sentence each
  std::string packageSha256;          // of the bytes the run read, when it read the whole file
  double seconds = 0;
};

using station::UtcTimestamp;

// The outcome a result line carries (the record's result line is the outcome's whole account).
FlashOutcome OutcomeOfLine(const station::RecordLine& line);

// The record's result line of `outcome` (its JSON is also the --json result object).
// "package_sha256" is the digest of what the run read when it read the whole package, else
// the package's as the command hashed it.
station::RecordLine ResultLine(const FlashOutcome& outcome, const PackageIdentity& package,
                               const LineTags& tags = {});
Json OutcomeToJson(const FlashOutcome& outcome, const PackageIdentity& package,
                   const LineTags& tags = {});

// The record's started line, written before a run touches the device, so that a run cut off
// by anything the program cannot handle leaves a trace without its result.
station::RecordLine StartedLine(const std::string& time, const std::string& runId,
                                const DeviceIdentity& device, const PackageIdentity& package,
                                const LineTags& tags = {});

// "TIME PATH SERIAL MESSAGE (SECONDS s)": one line of a --repeat or --all run.
std::string OutcomeLine(const FlashOutcome& outcome);

}  // namespace velora::cli
