#include "cli/flash/FlashOutcome.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace velora::cli {

std::string UtcTimestamp() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t seconds = system_clock::to_time_t(now);
  const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
#ifdef _WIN32
  gmtime_s(&utc, &seconds);
#else
  gmtime_r(&seconds, &utc);
#endif
  char text[96];  // room for any int the fields could hold, so nothing is cut
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(millis));
  return text;
}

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

Json OutcomeToJson(const FlashOutcome& outcome, const PackageIdentity& package,
                   const LineTags& tags) {
  return station::RecordLineJson(ResultLine(outcome, package, tags));
}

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
