// The process's console: stdout for results, stderr for the rest, and whether each is a
// terminal, which decides between live progress lines and plain ones. The platform's calls live
// in Terminal_posix.cpp and Terminal_win.cpp.
#pragma once

#include "cli/common/Commands.h"

namespace velora::cli {

Console StandardConsole();

}  // namespace velora::cli
