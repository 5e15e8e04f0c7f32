/*
 * Converts record lines to JSON and back. RecordLineJson writes the fields common to both events,
 * then those of a result, then the optional tags. ReadRecordLine checks the schema, event, device
 * and, for a result, the ok flag before it fills the caller's line. The other fields are read
 * leniently through Text, Whole and Code, so a missing or mistyped one becomes an empty, absent or
 * zero value and does not reject the line.
 */
#include "station/RecordLine.h"

#include <climits>
#include <cmath>

#include <nlohmann/json.hpp>

namespace velora::station {
namespace {

// Every key of a record line, spelled here only.
namespace key {
constexpr const char* SCHEMA = "schema";
constexpr const char* EVENT = "event";
constexpr const char* TIME = "time";
constexpr const char* RUN_ID = "run_id";
constexpr const char* DEVICE = "device";
constexpr const char* SERIAL = "serial";
constexpr const char* VID = "vid";
constexpr const char* PID = "pid";
constexpr const char* PACKAGE = "package";
constexpr const char* PACKAGE_SIZE = "package_size";
constexpr const char* PACKAGE_SHA256 = "package_sha256";
constexpr const char* PRODUCT_ID = "product_id";
constexpr const char* OK = "ok";
constexpr const char* EXIT_CODE = "exit_code";
constexpr const char* RESULT = "result";
constexpr const char* MESSAGE = "message";
constexpr const char* REASON = "reason";
constexpr const char* STAGE = "stage";
constexpr const char* FAULT = "fault";
constexpr const char* WARNINGS = "warnings";
constexpr const char* SECONDS = "seconds";
constexpr const char* STATION_ID = "station_id";
constexpr const char* OPERATOR = "operator";
}  // namespace key

constexpr const char* STARTED_EVENT = "started";
constexpr const char* RESULT_EVENT = "result";

// An absent value is written as null, so the key stays in the line; Whole reads null back as
// absent.
template <typename Number>
Json Optional(const std::optional<Number>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// Read without keeping the keys' order: the reader only looks fields up.
using Parsed = nlohmann::json;

std::string Text(const Parsed& line, const char* name) {
  const auto it = line.find(name);
  return it != line.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Number must be an unsigned type, because its largest value is obtained by casting -1. Negative
// numbers, fractions and strings give no value.
template <typename Number>
std::optional<Number> Whole(const Parsed& line, const char* name) {
  const auto it = line.find(name);
  if (it == line.end() || !it->is_number_unsigned()) return std::nullopt;
  const auto value = it->get<std::uint64_t>();
  // For a 16-bit field the limit is 65535: 65536 is refused here, where a bare cast would turn it
  // into 0.
  if (value > static_cast<std::uint64_t>(static_cast<Number>(-1))) return std::nullopt;
  return static_cast<Number>(value);
}

// An exit code: a whole number an int holds, else 0.
int Code(const Parsed& line, const char* name) {
  const auto it = line.find(name);
  if (it == line.end() || !it->is_number_integer()) return 0;
  // The parser stores non-negative integers as unsigned and negative ones as signed, so each kind
  // is checked against int's range in its own type. Reading a huge unsigned value as signed could
  // make it look negative.
  if (it->is_number_unsigned()) {
    const auto value = it->get<std::uint64_t>();
    return value <= static_cast<std::uint64_t>(INT_MAX) ? static_cast<int>(value) : 0;
  }
  const auto value = it->get<std::int64_t>();
  return value >= INT_MIN && value <= INT_MAX ? static_cast<int>(value) : 0;
}

}  // namespace

// Keys appear in the order they are assigned here, so moving an assignment changes the written
// line.
Json RecordLineJson(const RecordLine& line) {
  const bool result = line.event == RecordLine::Event::Result;
  Json json;
  json[key::SCHEMA] = RECORD_SCHEMA;
  json[key::EVENT] = result ? RESULT_EVENT : STARTED_EVENT;
  json[key::TIME] = line.time;
  json[key::DEVICE] = line.device.path;
  json[key::SERIAL] = line.device.serial;
  json[key::VID] = Optional(line.device.vid);
  json[key::PID] = Optional(line.device.pid);
  json[key::PACKAGE] = line.package.path;
  json[key::PACKAGE_SIZE] = line.package.size;
  json[key::PACKAGE_SHA256] = line.package.sha256;
  json[key::PRODUCT_ID] = Optional(line.package.productId);
  if (result) {
    json[key::OK] = line.ok;
    json[key::EXIT_CODE] = line.exitCode;
    json[key::RESULT] = line.result;
    json[key::MESSAGE] = line.message;
    json[key::REASON] = line.reason;
    // An empty stage or fault leaves its key out; Text gives an empty string for a missing key, so
    // reading restores the same value.
    if (!line.stage.empty()) json[key::STAGE] = line.stage;
    if (!line.fault.empty()) json[key::FAULT] = line.fault;
    json[key::WARNINGS] = line.warnings;
    // Milliseconds are enough, and keep the number short.
    json[key::SECONDS] = std::round(line.seconds * 1000) / 1000;
  }
  if (!line.runId.empty()) json[key::RUN_ID] = line.runId;
  if (!line.tags.stationId.empty()) json[key::STATION_ID] = line.tags.stationId;
  if (!line.tags.operatorName.empty()) json[key::OPERATOR] = line.tags.operatorName;
  return json;
}

LineRead ReadRecordLine(std::string_view text, RecordLine& line) {
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);  // a file edited on Windows
  // With exceptions turned off, malformed text yields a discarded value, which is not an object
  // and so ends as Bad below.
  const Parsed json = Parsed::parse(text, nullptr, false);
  if (!json.is_object() || json.value(key::SCHEMA, Parsed()) != RECORD_SCHEMA) return LineRead::Bad;
  const auto event = json.find(key::EVENT);
  if (event == json.end() || !event->is_string()) return LineRead::Bad;
  const bool started = *event == STARTED_EVENT;
  // An unknown event under the right schema is reported as Other, before its device is looked at,
  // so it need not have the fields known here.
  if (!started && *event != RESULT_EVENT) return LineRead::Other;
  const auto device = json.find(key::DEVICE);
  if (device == json.end() || !device->is_string()) return LineRead::Bad;
  const auto ok = json.find(key::OK);
  if (!started && (ok == json.end() || !ok->is_boolean())) return LineRead::Bad;

  // Nothing has been written to the caller's line up to here: Bad and Other leave it as it was.
  // Clearing it now keeps values of an earlier line from showing through.
  line = {};
  line.event = started ? RecordLine::Event::Started : RecordLine::Event::Result;
  line.time = Text(json, key::TIME);
  line.runId = Text(json, key::RUN_ID);
  line.device.path = device->get<std::string>();
  line.device.serial = Text(json, key::SERIAL);
  line.device.vid = Whole<std::uint16_t>(json, key::VID);
  line.device.pid = Whole<std::uint16_t>(json, key::PID);
  line.package.path = Text(json, key::PACKAGE);
  // The size has no absent state, so a missing or unusable one reads as 0.
  line.package.size = Whole<std::uint64_t>(json, key::PACKAGE_SIZE).value_or(0);
  line.package.sha256 = Text(json, key::PACKAGE_SHA256);
  line.package.productId = Whole<std::uint32_t>(json, key::PRODUCT_ID);
  line.tags.stationId = Text(json, key::STATION_ID);
  line.tags.operatorName = Text(json, key::OPERATOR);
  // Must come before ok is dereferenced: a started line was accepted without that key, so the
  // iterator may be the end.
  if (started) return LineRead::Started;

  line.ok = ok->get<bool>();
  line.exitCode = Code(json, key::EXIT_CODE);
  line.result = Text(json, key::RESULT);
  line.message = Text(json, key::MESSAGE);
  line.reason = Text(json, key::REASON);
  line.stage = Text(json, key::STAGE);
  line.fault = Text(json, key::FAULT);
  if (const auto warnings = json.find(key::WARNINGS);
      warnings != json.end() && warnings->is_array()) {
    // Entries that are not strings are skipped, and the remaining warnings keep their order.
    for (const auto& warning : *warnings) {
      if (warning.is_string()) line.warnings.push_back(warning.get<std::string>());
    }
  }
  if (const auto seconds = json.find(key::SECONDS); seconds != json.end() && seconds->is_number())
    line.seconds = seconds->get<double>();
  return LineRead::Result;
}

}  // namespace velora::station
