#include "tests/support/ProcessProbe.h"

#include <system_error>
#include <thread>

namespace velora::test {

bool IsFileOpenInProcess(const std::filesystem::path& path) {
#if defined(_WIN32)
  // A file the C runtime holds open cannot be renamed: it is opened without delete sharing.
  std::filesystem::path moved = path;
  moved += ".moved";
  std::error_code error;
  std::filesystem::rename(path, moved, error);
  if (error) return true;
  std::filesystem::rename(moved, path, error);
  return false;
#else
  std::error_code error;
  const auto wanted = std::filesystem::weakly_canonical(path, error);
  if (error) return false;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    std::error_code linkError;
    const auto target = std::filesystem::read_symlink(entry.path(), linkError);
    if (!linkError && target == wanted) return true;
  }
  return false;
#endif
}

#if !defined(_WIN32)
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
  std::thread([] {}).join();
  return ThreadCount();
}

bool WaitForThreadCount(std::size_t count, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (ThreadCount() > count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}
#endif

}  // namespace velora::test
