// The JSON lines of the command line: every line one object that starts with
// "schema": 1 and "event". docs/json.md describes each event.
#pragma once

#include <string>

#include "station/Json.h"

namespace velora::cli {

inline constexpr int JSON_SCHEMA = 1;

// {"schema": 1, "event": <event>}; callers add the event's fields after these two.
Json JsonEvent(const char* event);

// {"schema": 1, "event": "error", "ok": false, "exit_code", "message", "reason"}: an outcome
// that is not a device's result (bad arguments, no device, an invalid package, ...).
Json JsonError(int exitCode, const std::string& message, const std::string& reason);

}  // namespace velora::cli
