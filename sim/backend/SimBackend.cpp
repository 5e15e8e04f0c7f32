#include "sim/backend/SimBackend.h"

#include <mutex>

#include "device/backends/DriverBackends.h"
#include "device/discovery/OpenDiscovery.h"
#include "sim/SimSettings.h"
#include "sim/backend/SimDeviceListDiscovery.h"
#include "sim/backend/SimDriverBackend.h"

namespace velora::sim {

bool JoinDeviceLayer() noexcept {
  static std::once_flag once;
  static bool joined = false;  // written inside call_once only, read after it returned
  try {
    // A call that throws leaves `once` unset, so the next call starts over; registering the
    // discovery again replaces it with itself.
    std::call_once(once, [] {
      discovery::RegisterDeviceListDiscovery(&OpenSimDeviceListDiscovery);
      joined = RegisterDriverBackend({SIM_PATH_PREFIX, &OpenSimDriverInterface});
    });
  } catch (...) {  // no memory for the table's entry, or no thread support for call_once
    return false;
  }
  return joined;
}

}  // namespace velora::sim
