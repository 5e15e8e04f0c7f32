#include "cli/flash/FlashOutcome.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "cli/JsonEvents.h"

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

namespace {

void AddDevice(Json& json, const DeviceIdentity& device) {
  json["device"] = device.path;
  json["serial"] = device.serial;
  json["vid"] = device.vid ? Json(*device.vid) : Json(nullptr);
  json["pid"] = device.pid ? Json(*device.pid) : Json(nullptr);
}

void AddTags(Json& json, const LineTags& tags) {
  if (!tags.stationId.empty()) json["station_id"] = tags.stationId;
  if (!tags.operatorName.empty()) json["operator"] = tags.operatorName;
}

}  // namespace

Json StartedToJson(const std::string& time, const DeviceIdentity& device,
                   const PackageIdentity& package, const LineTags& tags) {
  Json json = JsonEvent("started");
  json["time"] = time;
  AddDevice(json, device);
  json["package"] = package.path;
  json["package_sha256"] = package.sha256;
  AddTags(json, tags);
  return json;
}

Json OutcomeToJson(const FlashOutcome& outcome, const PackageIdentity& package,
                   const LineTags& tags) {
  Json json = JsonEvent("result");
  json["time"] = outcome.time;
  AddDevice(json, outcome.device);
  json["package"] = package.path;
  json["package_size"] = package.size;
  json["package_sha256"] = outcome.packageSha256.empty() ? package.sha256 : outcome.packageSha256;
  json["product_id"] = package.productId ? Json(*package.productId) : Json(nullptr);
  json["ok"] = outcome.ok;
  json["exit_code"] = outcome.exitCode;
  json["result"] = outcome.result;
  json["message"] = outcome.message;
  json["reason"] = outcome.reason;
  if (!outcome.stage.empty()) json["stage"] = outcome.stage;
  if (!outcome.fault.empty()) json["fault"] = outcome.fault;
  json["warnings"] = outcome.warnings;
  // Milliseconds are enough, and keep the number short.
  json["seconds"] =
      static_cast<double>(static_cast<long long>(outcome.seconds * 1000 + 0.5)) / 1000;
  AddTags(json, tags);
  return json;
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
