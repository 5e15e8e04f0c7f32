// What the process itself holds: open files and live threads. Lets a test see that
// a run closed its package file and that detached run threads have ended.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>

namespace velora::test {

// True while this process holds `path` open.
bool IsFileOpenInProcess(const std::filesystem::path& path);

// Number of threads of this process (from /proc, or a snapshot of the system's threads on
// Windows); the largest size_t when it cannot be read.
std::size_t ThreadCount();

// The thread count to come back to once the threads a test starts have ended. Starts and
// joins one thread first, so that helper threads a runtime starts with the first thread
// (the thread sanitizer's, for one) are already counted.
std::size_t SettledThreadCount();

// Waits until the process has at most `count` threads; false when `timeout` passed first.
bool WaitForThreadCount(std::size_t count, std::chrono::milliseconds timeout);

}  // namespace velora::test
