// A failed driver call in words, once for every front end: the command line, the C interface
// and the Python package say it this way. What the failure is comes from the device layer's
// one classification (FaultOf); these functions only word it.
#pragma once

#include <string>

#include "device/DriverFailure.h"

namespace velora {

// What the transport met, as a clause for people ("the device stalled the request", "the
// device answered 19 of 20 bytes", ...). Where the user can act on it, the clause says how:
// the platform's advice for a device that did not open (rights on Linux, the DFU driver on
// Windows, the form of a path), Linux's rule for the request's address bits 0-7.
std::string FaultText(const DriverFailure& failure);

// One technical line for diagnostics: path, stage, the request's fields, the error's name
// ("usb:1-2:0: erase request 0x05 (value 0x0102, index 0x3410, 4 bytes out) failed: timed out").
std::string DescribeDriverFailure(const DriverFailure& failure);

}  // namespace velora
