// The device's product reply (product id and write block sizes), read on its own: for the
// dry run, for naming both ids when a run refuses a package built for another product, and
// for `velora info`.
#pragma once

#include <optional>
#include <string>

#include "engine/boot/BootCommands.h"

namespace velora::cli {

// Opens the device, asks for its product reply and closes it again. Empty when the device
// cannot be opened or does not answer.
std::optional<ProductReply> QueryProductReply(const std::string& devicePath);

}  // namespace velora::cli
