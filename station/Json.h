// The JSON of the station's record and of the command line's output: objects whose keys keep
// the order they are added in, which keeps the output readable, written one object a line.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace velora {

using Json = nlohmann::ordered_json;

// One line of JSON that survives any bytes in its strings (invalid UTF-8 is replaced).
std::string JsonLine(const Json& value);

}  // namespace velora
