// One device's result of `velora flash`: the --json result object, the --record line (the
// same fields) and the text line for people.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/DeviceIdentity.h"
#include "cli/Json.h"

namespace velora::cli {

// What every result of one command names about the package.
struct PackageIdentity {
  std::string path;
  std::uint64_t size = 0;
  std::string sha256;                      // lower-case hex
  std::optional<std::uint32_t> productId;  // none when the header cannot be read
};

// What a line station adds to every result and record line (--station-id, --operator);
// empty texts are left out.
struct LineTags {
  std::string stationId;
  std::string operatorName;
};

struct FlashOutcome {
  std::string time;  // when the attempt started, UTC, ISO 8601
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

// "2026-12-17T07:10:03.125Z".
std::string UtcTimestamp();

// {"schema": 1, "event": "result", "time", "device", "serial", "vid", "pid", "package",
//  "package_size", "package_sha256", "product_id", "ok", "exit_code", "result", "message",
//  "reason", "stage", "fault", "warnings", "seconds"}. "package_sha256" is the digest of what the
//  run read when it read the whole package, else the package's as the command hashed it.
Json OutcomeToJson(const FlashOutcome& outcome, const PackageIdentity& package,
                   const LineTags& tags = {});

// {"schema": 1, "event": "started", "time", "device", "serial", "vid", "pid", "package",
//  "package_sha256"}: written to the record before a run touches the device, so that a run
//  cut off by anything the program cannot handle leaves a trace without its result.
Json StartedToJson(const std::string& time, const DeviceIdentity& device,
                   const PackageIdentity& package, const LineTags& tags = {});

// "TIME PATH SERIAL MESSAGE (SECONDS s)": one line of a --repeat or --all run.
std::string OutcomeLine(const FlashOutcome& outcome);

}  // namespace velora::cli
