#include "cli/common/Terminal.h"

#include <windows.h>
#include <io.h>

#include <cstdio>
#include <iostream>

namespace velora::cli {
namespace {

bool IsTerminal(std::FILE* stream) {
  if (_isatty(_fileno(stream)) == 0) return false;
  // The live progress lines move the cursor with escape sequences, which a console shows as
  // such only once asked to; a console that cannot gets plain lines instead.
  HANDLE console = GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (!GetConsoleMode(console, &mode)) return false;
  return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
         SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

// Width of the terminal on stderr; 0 when it is none or does not say.
int ErrColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

}  // namespace

Console StandardConsole() {
  return Console{std::cout, std::cerr, IsTerminal(stdout), IsTerminal(stderr), ErrColumns()};
}

}  // namespace velora::cli
