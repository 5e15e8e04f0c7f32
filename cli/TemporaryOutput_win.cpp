#include "cli/TemporaryOutput.h"

#include <cerrno>

namespace velora::cli {

// Nothing is armed here: the file is removed on every path that returns, as everywhere, but
// not when Ctrl-C or a termination ends the process.
std::FILE* TemporaryOutput::CreateArmed(const std::filesystem::path& path) {
  errno = 0;
  return OpenPath(path, "wbx");
}

void TemporaryOutput::Discard() {
  RemoveFile();
}

bool TemporaryOutput::SyncToDisk(std::FILE* /*file*/) {
  return true;
}

long TemporaryOutput::ProcessId() {
  return 0;
}

}  // namespace velora::cli
