/*
 * Answers both run functions without simulating anything: each prints that Linux is needed and
 * returns EXIT_FAILED, and the paths go unused.
 */
#include "cli/sim/SimBoardsRun.h"

#include <ostream>

namespace velora::cli {

int RunSimAttach(const std::vector<std::wstring>&, Console& console) {
  console.err << "velora sim attach: attaching to this machine's USB stack needs Linux\n";
  return EXIT_FAILED;
}

int RunSimServe(const std::vector<std::wstring>&, const std::string&, std::uint16_t,
                Console& console) {
  console.err << "velora sim serve: serving boards over USB/IP needs Linux\n";
  return EXIT_FAILED;
}

}  // namespace velora::cli
