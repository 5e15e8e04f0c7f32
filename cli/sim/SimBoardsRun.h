// What `velora sim attach` and `velora sim serve` do once their options are read: the boards
// (SimBoardPaths) are made, offered, and kept until Ctrl-C or SIGTERM. Linux; elsewhere they
// say that they need Linux.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/common/Commands.h"

namespace velora::cli {

int RunSimAttach(const std::vector<std::wstring>& paths, Console& console);
int RunSimServe(const std::vector<std::wstring>& paths, const std::string& host, std::uint16_t port,
                Console& console);

}  // namespace velora::cli
