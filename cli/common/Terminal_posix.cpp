#include "cli/common/Terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace velora::cli {
namespace {

bool IsTerminal(std::FILE* stream) {
  return ::isatty(fileno(stream)) == 1;
}

// Width of the terminal on stderr; 0 when it is none or does not say.
int ErrColumns() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

}  // namespace

Console StandardConsole() {
  return Console{std::cout, std::cerr, IsTerminal(stdout), IsTerminal(stderr), ErrColumns()};
}

}  // namespace velora::cli
