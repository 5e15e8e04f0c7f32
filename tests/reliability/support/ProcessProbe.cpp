/*
 * Reads the process's own open files and threads from Linux's /proc, so that tests can detect
 * leaked descriptors and threads still running.
 */
#include "tests/reliability/support/ProcessProbe.h"

#include <system_error>
#include <thread>

namespace velora::testing {

bool IsFileOpenInProcess(const std::filesystem::path& path) {
  std::error_code error;
  const auto wanted = std::filesystem::weakly_canonical(path, error);
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    std::error_code linkError;
    const auto target = std::filesystem::read_symlink(entry.path(), linkError);
    // An entry whose link can't be read, such as a descriptor closed since the listing, is
    // skipped.
    if (!linkError && target == wanted) return true;
  }
  return false;
}

std::size_t ThreadCount() {
  std::error_code error;
  std::size_t count = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/self/task", error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    ++count;
  }
  return count;
}

std::size_t SettledThreadCount() {
  // Any helper thread the runtime starts along with the first thread is then already in the count.
  std::thread([] {}).join();
  return ThreadCount();
}

bool WaitForThreadCount(std::size_t count, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Counting comes before the deadline check, so a zero timeout still succeeds when the count is
  // low enough.
  while (ThreadCount() > count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace velora::testing
