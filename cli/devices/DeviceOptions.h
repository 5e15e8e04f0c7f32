// The options by which flash and info name their device: --device, --serial and --match, and
// the VELORA_DEVICE environment variable when neither --device nor --serial names one.
#pragma once

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace velora::cli {

void AddDeviceOptions(CLI::App& command, std::vector<std::string>& devices, std::string& serial,
                      std::vector<std::string>& match);

// --match alone, for list.
void AddMatchOption(CLI::App& command, std::vector<std::string>& match);

// Adds VELORA_DEVICE's path to `devices` when it is set and neither `devices` nor `serial`
// names a device.
void TakeDeviceFromEnvironment(std::vector<std::string>& devices, const std::string& serial);

}  // namespace velora::cli
