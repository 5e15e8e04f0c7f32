// The command line's files held by descriptor are the tree's SystemFile (base/SystemFile.h).
#pragma once

#include "base/SystemFile.h"

namespace velora::cli {

using velora::SystemFile;
#ifdef _WIN32
using velora::ShortFileName;
#endif

}  // namespace velora::cli
