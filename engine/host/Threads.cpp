/*
 * Starts detached threads and lets one process-wide replacement stand in for both sleeps. It is
 * read without a lock, so it has to be set while no other thread sleeps; an empty function brings
 * the real sleeps back.
 */
#include "engine/host/Threads.h"

#include <chrono>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

namespace velora::host {
namespace {

std::function<void(std::uint32_t)>& SleepReplacement() {
  static std::function<void(std::uint32_t)> replacement;
  return replacement;
}

}  // namespace

bool StartDetachedThread(std::uint32_t (*entry)(void*), void* param) {
  if (entry == nullptr) return false;
  try {
    // The catches cover only the creation: an exception that leaves `entry` ends the program.
    std::thread([entry, param] { entry(param); }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void SleepMilliseconds(std::uint32_t ms) {
  if (auto& replacement = SleepReplacement()) {
    replacement(ms);
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void SleepSince(std::chrono::steady_clock::time_point since, std::uint32_t ms) {
  if (auto& replacement = SleepReplacement()) {
    replacement(ms);
    return;
  }
  // With `ms` 100 and 30 ms already spent since `since`, this waits about 70 ms.
  std::this_thread::sleep_until(since + std::chrono::milliseconds(ms));
}

void SetSleepReplacement(std::function<void(std::uint32_t ms)> replacement) {
  SleepReplacement() = std::move(replacement);
}

}  // namespace velora::host
