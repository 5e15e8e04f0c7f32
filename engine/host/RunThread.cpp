#include "engine/host/RunThread.h"

#include "engine/host/Threads.h"

namespace velora::host {

// The static engine is part of the program that runs it, so nothing unloads it under a run.
// (The shared library on Linux keeps no reference for its runs: a host must not dlclose it
// while one is going.)
bool StartRunThread(std::uint32_t (*entry)(void*), void* param) {
  return StartDetachedThread(entry, param);
}

}  // namespace velora::host
