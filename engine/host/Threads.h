// Detached worker threads and the millisecond sleep the run uses between status polls.
#pragma once

#include <cstdint>
#include <functional>

namespace velora::host {

// Starts `entry(param)` on a new detached thread. False when no thread could be created.
bool StartDetachedThread(std::uint32_t (*entry)(void*), void* param);

// Sleeps for `ms` milliseconds, or calls the installed replacement (tests and benchmarks
// that count sleeps instead of waiting them out).
void SleepMilliseconds(std::uint32_t ms);
void SetSleepReplacement(std::function<void(std::uint32_t ms)> replacement);

}  // namespace velora::host
