/*
 * Looks at the running process from inside: whether it holds a file open, and how many threads it
 * has. On Windows it does this by a trial rename and a system thread snapshot, elsewhere by
 * reading /proc/self. The waiting function polls the thread count, and both it and the count share
 * the largest size_t as the mark for a count that could not be read.
 */
#include "tests/support/ProcessProbe.h"

#include <limits>
#include <system_error>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#include <tlhelp32.h>
#endif

namespace velora::test {

bool IsFileOpenInProcess(const std::filesystem::path& path) {
#if defined(_WIN32)
  // A file the C runtime holds open cannot be renamed: it is opened without delete sharing.
  std::filesystem::path moved = path;
  moved += ".moved";
  std::error_code error;
  std::filesystem::rename(path, moved, error);
  // The trial rename failed, so the file still has its own name and nothing has to be undone.
  if (error) return true;
  std::filesystem::rename(moved, path, error);
  return false;
#else
  std::error_code error;
  const auto wanted = std::filesystem::weakly_canonical(path, error);
  if (error) return false;
  // Each entry in this folder is a symlink from a descriptor number to the file it refers to. If
  // the folder cannot be read, the loop has no turns and the answer is false.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    std::error_code linkError;
    const auto target = std::filesystem::read_symlink(entry.path(), linkError);
    if (!linkError && target == wanted) return true;
  }
  return false;
#endif
}

std::size_t ThreadCount() {
  constexpr std::size_t UNKNOWN = std::numeric_limits<std::size_t>::max();
  std::size_t count = 0;
#if defined(_WIN32)
  const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return UNKNOWN;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  const DWORD self = ::GetCurrentProcessId();
  for (BOOL more = ::Thread32First(snapshot, &entry); more;
       more = ::Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == self) ++count;
  }
  ::CloseHandle(snapshot);
#else
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator("/proc/self/task", error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    ++count;
  }
  if (error) return UNKNOWN;
#endif
  // The calling thread itself counts, so zero can only mean that the reading went wrong.
  return count == 0 ? UNKNOWN : count;
}

std::size_t SettledThreadCount() {
  std::thread([] {}).join();
  return ThreadCount();
}

bool WaitForThreadCount(std::size_t count, std::chrono::milliseconds timeout) {
  if (count == std::numeric_limits<std::size_t>::max()) return false;  // no count to come back to
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // An unreadable count is the largest size_t and so keeps the loop waiting instead of passing as
  // success. The count is read before the clock, so even a zero timeout gets one look.
  while (ThreadCount() > count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace velora::test
