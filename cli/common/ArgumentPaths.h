// File names as the command line receives them and as its messages show them.
#pragma once

#include <filesystem>
#include <string>

namespace velora::cli {

// The file-system path for a command-line argument: its bytes on POSIX (names need not be
// UTF-8 there), its UTF-8 text on Windows (where arguments arrive as UTF-16).
std::filesystem::path PathFromArgument(const std::string& argument);

// A path as UTF-8 text for messages (never throws for characters outside the code page).
std::string PathText(const std::filesystem::path& path);

}  // namespace velora::cli
