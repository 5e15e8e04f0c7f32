/*
 * Moves one run's result between its forms: FlashOutcome, the record line, JSON and a line of
 * text. ResultLine and OutcomeOfLine copy field by field in opposite directions, so a field added
 * to one needs adding to the other. The JSON is built from ResultLine, which keeps the --json
 * object and the record line in step.
 */
#include "cli/flash/FlashOutcome.h"

#include <cstdio>

namespace velora::cli {

station::RecordLine StartedLine(const std::string& time, const std::string& runId,
                                const DeviceIdentity& device, const PackageIdentity& package,
                                const LineTags& tags) {
  station::RecordLine line;
  line.event = station::RecordLine::Event::Started;
  line.time = time;
  line.runId = runId;
  line.device = device;
  line.package = package;
  line.tags = tags;
  return line;
}

station::RecordLine ResultLine(const FlashOutcome& outcome, const PackageIdentity& package,
                               const LineTags& tags) {
  station::RecordLine line;
  line.event = station::RecordLine::Event::Result;
  line.time = outcome.time;
  line.runId = outcome.runId;
  line.device = outcome.device;
  line.package = package;
  // An empty digest means the run did not read the whole file, so the one in `package` stays.
  if (!outcome.packageSha256.empty()) line.package.sha256 = outcome.packageSha256;
  line.tags = tags;
  line.ok = outcome.ok;
  line.exitCode = outcome.exitCode;
  line.result = outcome.result;
  line.message = outcome.message;
  line.reason = outcome.reason;
  line.stage = outcome.stage;
  line.fault = outcome.fault;
  line.warnings = outcome.warnings;
  line.seconds = outcome.seconds;
  return line;
}

// Only the digest survives of the line's package, and its tags are dropped; FlashSession::Print
// supplies both again from the session.
FlashOutcome OutcomeOfLine(const station::RecordLine& line) {
  FlashOutcome outcome;
  outcome.time = line.time;
  outcome.runId = line.runId;
  outcome.device = line.device;
  outcome.ok = line.ok;
  outcome.exitCode = line.exitCode;
  outcome.result = line.result;
  outcome.message = line.message;
  outcome.reason = line.reason;
  outcome.stage = line.stage;
  outcome.fault = line.fault;
  outcome.warnings = line.warnings;
  outcome.packageSha256 = line.package.sha256;
  outcome.seconds = line.seconds;
  return outcome;
}

Json OutcomeToJson(const FlashOutcome& outcome, const PackageIdentity& package,
                   const LineTags& tags) {
  return station::RecordLineJson(ResultLine(outcome, package, tags));
}

// A failed run of 12.34 seconds on a device without a serial reads "TIME PATH - MESSAGE (12.3 s):
// REASON". Warnings follow on the same line, after a success too.
std::string OutcomeLine(const FlashOutcome& outcome) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f s", outcome.seconds);
  std::string line = outcome.time + " " + outcome.device.path;
  line += " " + (outcome.device.serial.empty() ? std::string("-") : outcome.device.serial);
  line += " " + outcome.message + " (" + seconds + ")";
  if (!outcome.ok && !outcome.reason.empty()) line += ": " + outcome.reason;
  for (const std::string& warning : outcome.warnings) line += "; warning: " + warning;
  return line;
}

}  // namespace velora::cli
