// libvelora_upgrade.so's load hook: where the simulator joins the device layer in the shared
// library. The library has no start of its own, and a program in another language (the Python
// package) reaches "sim:" devices through any of its entry points, in either interface; the
// loader runs this once, before dlopen (or the start of a program linked against the library)
// returns, so every entry point comes after it and none has to remember to join.
#include "sim/backend/SimBackend.h"

namespace {

__attribute__((constructor)) void JoinOnLoad() {
  // A load cannot be refused from here; should the join fail (no memory), a "sim:" path opens
  // nothing, like any path no driver knows.
  static_cast<void>(velora::sim::JoinDeviceLayer());
}

}  // namespace
