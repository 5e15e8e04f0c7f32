// A simulated device path whose settings the simulator refuses would only end in "open device
// fail!"; the command line says which setting is wrong before anything runs.
#pragma once

#include <optional>
#include <string>

namespace velora::cli {

// For a "sim:" path whose settings are malformed: one sentence naming the setting at fault.
// Empty for a well-formed simulated path and for every other path.
std::optional<std::string> SimSettingProblem(const std::string& devicePath);

}  // namespace velora::cli
