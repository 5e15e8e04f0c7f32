/*
 * Declares the command-line options that select devices and supplies the fallback from the
 * environment. The Add functions bind options to the caller's variables, which CLI11 fills while
 * parsing, so TakeDeviceFromEnvironment belongs after the parse.
 */
#include "cli/devices/DeviceOptions.h"

#include <optional>

#include <CLI/CLI.hpp>

#include "base/Environment.h"

namespace velora::cli {
namespace {

constexpr const char* DEVICE_ENV = "VELORA_DEVICE";

constexpr const char* DEVICE_HELP =
    "Device path of the bootloader ('sim:...' reaches the simulator). Default: the VELORA_DEVICE "
    "environment "
    "variable, else the one matching device present";

}  // namespace

void AddDeviceOptions(CLI::App& command, std::vector<std::string>& devices, std::string& serial,
                      std::vector<std::string>& match) {
  // Each --device takes exactly one value: in "--device a b" the b is left for the command's other
  // arguments. Repeating the option adds to the list.
  command
      .add_option("--device", devices, std::string(DEVICE_HELP) + "; flash takes it more than once")
      ->type_size(1)
      ->allow_extra_args(false);
  command.add_option("--serial", serial, "The present device with this USB serial number");
  AddMatchOption(command, match);
}

void AddMatchOption(CLI::App& command, std::vector<std::string>& match) {
  command
      .add_option("--match", match,
                  "VID:PID (hex): also list devices with this USB id (repeatable)")
      ->type_size(1)
      ->allow_extra_args(false);
}

// A device or serial number given by the user wins over the variable, and a variable set to
// nothing counts as unset.
void TakeDeviceFromEnvironment(std::vector<std::string>& devices, const std::string& serial) {
  if (!devices.empty() || !serial.empty()) return;
  const std::optional<std::string> fromEnvironment = base::EnvironmentText(DEVICE_ENV);
  if (fromEnvironment && !fromEnvironment->empty()) devices.push_back(*fromEnvironment);
}

}  // namespace velora::cli
