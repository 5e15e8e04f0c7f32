// The process's simulated devices, one per path, and the driver interfaces opened on them.
#include <map>
#include <mutex>

#include "sim/SimBootloader.h"
#include "sim/SimFiles.h"
#include "sim/SimReport.h"
#include "sim/SimSettings.h"
#include "sim/Simulator.h"

namespace velora::sim {
namespace {

struct Registry {
  std::mutex lock;  // covers the map only, never a device's request
  // std::less<> lets find take a wstring_view without building a string. Keys are paths exactly as
  // given, so two spellings of one path are two devices.
  std::map<std::wstring, std::shared_ptr<SimBootloader>, std::less<>> devices;
};

// Never destroyed, so that a driver interface closed during process exit still finds it.
Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

// Returns the device of a path, making it on first use. The lock is held from the search to the
// insertion, so threads opening the same new path together share one device. A failed creation is
// not remembered, and the next call tries again.
std::shared_ptr<SimBootloader> FindBootloader(std::wstring_view path) {
  Registry& registry = TheRegistry();
  std::lock_guard guard(registry.lock);
  if (const auto it = registry.devices.find(path); it != registry.devices.end()) return it->second;
  std::optional<SimSettings> settings = ParseSimPath(path);
  if (!settings) return nullptr;
  std::string problem;
  std::shared_ptr<SimBootloader> device = SimBootloader::Create(std::move(*settings), problem);
  if (!device) {
    // Runs under the registry lock, so a problem sink must not look up or forget devices.
    ReportProblem("the device " + DisplayPath(std::wstring(path)) + " does not open: " + problem);
    return nullptr;
  }
  registry.devices.emplace(std::wstring(path), device);
  return device;
}

// Shares ownership of the device, which therefore survives ForgetAllDevices while an interface is
// open. The generation obtained from Attach goes with each request and with the final Detach.
class SimInterfaceImpl final : public SimInterface {
 public:
  SimInterfaceImpl(std::shared_ptr<SimBootloader> device, std::uint64_t generation)
      : m_device(std::move(device)), m_generation(generation) {}
  ~SimInterfaceImpl() override { m_device->Detach(m_generation); }

  std::uint32_t IoControl(std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                          std::uint32_t outSize, std::uint32_t* returned) override {
    return m_device->IoControl(m_generation, code, in, inSize, out, outSize, returned);
  }

 private:
  std::shared_ptr<SimBootloader> m_device;
  std::uint64_t m_generation;
};

}  // namespace

std::shared_ptr<SimDevice> FindDevice(std::wstring_view path) {
  return FindBootloader(path);
}

std::unique_ptr<SimInterface> OpenInterface(std::wstring_view path, std::uint32_t* error) {
  std::shared_ptr<SimBootloader> device = FindBootloader(path);
  // Null covers both a path that does not parse and a device that could not be made; the caller
  // sees the same error for either.
  if (!device) {
    *error = SIM_ERROR_INVALID_NAME;
    return nullptr;
  }
  const std::uint64_t generation = device->Attach(error);
  // Zero is Attach's refusal. No interface object is made, so Detach is not called for it.
  if (generation == 0) return nullptr;
  return std::make_unique<SimInterfaceImpl>(std::move(device), generation);
}

void ForgetAllDevices() {
  std::map<std::wstring, std::shared_ptr<SimBootloader>, std::less<>> forgotten;
  {
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    // Swapping empties the registry in one step and lets the images be saved after the lock is
    // released, so slow file work does not hold up other lookups.
    forgotten.swap(registry.devices);
  }
  for (auto& [path, device] : forgotten) device->SaveImages();
}

}  // namespace velora::sim
