// Settings from the environment that the program ignores because of their value: told once per
// run, before the command starts, so that a mistyped value is not silently without effect.
#pragma once

#include "cli/common/Output.h"

namespace velora::cli {

// "velora: VELORA_USB_TIMEOUT_MS=... is ignored: ..." on stderr (a warning event with --json).
void ReportIgnoredSettings(Output& output);

}  // namespace velora::cli
