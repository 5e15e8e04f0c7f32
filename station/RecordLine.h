// One line of the production record (flash --record FILE): the one type that the station
// writes and `velora record` reads, so that the two can never spell a key differently.
// docs/record.md describes the lines for people and for other programs.
//
// A run writes a "started" line before it touches a board and a "result" line at its end; both
// carry the run's id, which pairs them however lines of other sockets and other stations fall
// between. Lines of older versions have no run id.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "station/DeviceIdentity.h"
#include "station/Json.h"

namespace velora::station {

inline constexpr int RECORD_SCHEMA = 1;

// What every line of one run names about the package it flashed.
struct PackageIdentity {
  std::string path;
  std::uint64_t size = 0;
  std::string sha256;                      // lower-case hex
  std::optional<std::uint32_t> productId;  // none when the header cannot be read
};

// What a line station adds to every line (--station-id, --operator); empty texts are left out.
struct LineTags {
  std::string stationId;
  std::string operatorName;
};

struct RecordLine {
  enum class Event { Started, Result };
  Event event = Event::Result;
  std::string time;   // when the run started, UTC, ISO 8601 ("2026-12-17T07:10:03.125Z")
  std::string runId;  // empty in lines of older versions
  DeviceIdentity device;
  PackageIdentity package;
  LineTags tags;

  // A result's own fields (a started line has none of them).
  bool ok = false;
  int exitCode = 0;
  std::string result;   // a stable word: "ok", "file-error", "device-error", "not-started", ...
  std::string message;  // the engine's text ("upgrade ok", "erase flash fail!", ...)
  std::string reason;   // why, in words
  std::string stage;    // where the run ended ("finished", "erase", ...); may be empty
  std::string fault;    // what the transport met ("stalled", "removed", ...); may be empty
  std::vector<std::string> warnings;
  double seconds = 0;
};

// The line as a JSON object, its keys in their documented order. A result line is also the
// result object of `velora flash --json`.
Json RecordLineJson(const RecordLine& line);

enum class LineRead {
  Started,
  Result,
  Other,  // a record line of a kind the record does not pair (skipped, not an error)
  Bad,    // no record line: not JSON, another schema, no device, a result without "ok"
};

// Reads one line's text (without its newline; a trailing CR is taken off). `line` is filled
// for Started and Result.
LineRead ReadRecordLine(std::string_view text, RecordLine& line);

}  // namespace velora::station
