// The time a record line and a result carry.
#pragma once

#include <string>

namespace velora::station {

// Now, UTC, ISO 8601 with milliseconds: "2026-12-17T07:10:03.125Z".
std::string UtcTimestamp();

}  // namespace velora::station
