// Which devices a command works on. Never a guess: a device named by the user, the one
// present device that matches, or (with --all) every matching device; several candidates
// without --all is a refusal that lists them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/devices/DeviceIdentity.h"
#include "device/discovery/DeviceDiscovery.h"

namespace velora::cli {

struct ChoiceRequest {
  std::vector<std::string> devices;  // --device (repeatable) or VELORA_DEVICE
  std::string serial;                // --serial; empty: any
  bool all = false;                  // --all
};

struct DeviceChoice {
  enum class Kind {
    Chosen,     // `devices` are the ones to use
    None,       // nothing present matches
    Ambiguous,  // several match and the user did not say which: `devices` lists them
  };
  Kind kind = Kind::None;
  std::vector<DeviceIdentity> devices;
};

using station::IdentityOf;
using station::SameSerial;

// Chooses among the `present` interfaces (already narrowed by --match). Named devices are
// used as given (filled in from `present` when listed there, compared without regard to
// case) whether present or not: the run reports one that cannot be opened.
DeviceChoice ChooseDevices(const ChoiceRequest& request,
                           const std::vector<discovery::DeviceInterface>& present);

// Parses "VID:PID" (hex, each 1 to 4 digits, an optional 0x).
std::optional<discovery::UsbId> ParseUsbId(const std::string& text);

}  // namespace velora::cli
