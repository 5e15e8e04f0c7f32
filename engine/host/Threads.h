// Detached worker threads and the millisecond sleep the run uses between status polls.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace velora::host {

// Starts `entry(param)` on a new detached thread. False when no thread could be created.
bool StartDetachedThread(std::uint32_t (*entry)(void*), void* param);

// Sleeps for `ms` milliseconds, or calls the installed replacement (tests and benchmarks
// that count sleeps instead of waiting them out).
void SleepMilliseconds(std::uint32_t ms);
// Sleeps until `ms` milliseconds have passed since `since` (at once when they have), so that
// work done since then overlaps the wait; the replacement, if installed, gets the whole `ms`.
void SleepSince(std::chrono::steady_clock::time_point since, std::uint32_t ms);
void SetSleepReplacement(std::function<void(std::uint32_t ms)> replacement);

}  // namespace velora::host
