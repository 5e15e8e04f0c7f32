// The command line's JSON is the station library's (station/Json.h).
#pragma once

#include "station/Json.h"

namespace velora::cli {

using velora::Json;
using velora::JsonLine;

}  // namespace velora::cli
