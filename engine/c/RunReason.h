// Why a run ended as it did, in one English sentence, from the run's own record: what a C
// caller (and the Python package) shows beside the final event's message.
#pragma once

#include <string>

#include "engine/RunOutcome.h"

namespace velora::c_api {

// `devicePath` (UTF-8) names the device in the sentence about an open that failed.
std::string RunReason(const RunOutcome& outcome, const std::string& devicePath);

// What the transport met, in words ("the device stalled the request").
std::string FaultText(const DriverFailure& failure);

}  // namespace velora::c_api
