// velora_upgrade.dll's load hook: where the simulator joins the device layer in the DLL. The
// DLL has no start of its own, and a program in another language (the Python package) reaches
// "sim:" devices through any of its entry points, in either interface; Windows calls DllMain
// once when the DLL is loaded, before LoadLibrary (or the start of a program linked against it)
// returns, so every entry point comes after it and none has to remember to join.
#include <windows.h>

#include "sim/backend/SimBackend.h"

// Runs under the loader lock, as the DLL's static constructors do: the join only fills two
// entries of tables in memory (no thread, no other DLL). A failed join (no memory) fails the
// load rather than leave a DLL that cannot reach the devices it was loaded for.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) return velora::sim::JoinDeviceLayer() ? TRUE : FALSE;
  return TRUE;
}
