// The thread of a run started through upgrade_Start.
#pragma once

#include <cstdint>

namespace velora::host {

// Starts `entry(param)` on a new detached thread. False when no thread could be created.
// In velora_upgrade.dll the thread holds a reference to the DLL from before it is created
// until its very last instruction: a host may unload the DLL (FreeLibrary) while a run it has
// given up on is still going, and the DLL stays loaded until that run has ended. Our own
// programs link the engine statically and need none of it.
bool StartRunThread(std::uint32_t (*entry)(void*), void* param);

}  // namespace velora::host
