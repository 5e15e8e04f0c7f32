/*
 * Adapts the simulator's interface, which returns error codes, to the driver interface, which
 * answers false and leaves the code in the last-error value. The object handed out owns the
 * simulator's interface and closes it when destroyed.
 */
#include "sim/backend/SimDriverBackend.h"

#include "device/backends/DriverBackends.h"
#include "sim/SimSettings.h"
#include "sim/Simulator.h"

namespace velora::sim {
namespace {

class SimDriverInterface final : public DriverInterface {
 public:
  explicit SimDriverInterface(std::unique_ptr<SimInterface> sim) : m_sim(std::move(sim)) {}

  // Closing writes the device's image files; the caller's last-error value survives it.
  ~SimDriverInterface() override {
    const std::uint32_t error = DriverLastError();
    // Closes here rather than in the member's own destructor, which would run after the last-error
    // value had been restored.
    m_sim.reset();
    if (DriverLastError() != error) SetDriverLastError(error);
  }

  bool IoControl(std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                 std::uint32_t outSize, std::uint32_t* returned) override {
    std::uint32_t moved = 0;
    const std::uint32_t error = m_sim->IoControl(code, in, inSize, out, outSize, &moved);
    // On failure *returned is left as the caller had it; the count goes through a local first.
    if (error != 0) {
      SetDriverLastError(error);
      return false;
    }
    *returned = moved;
    return true;
  }

 private:
  std::unique_ptr<SimInterface> m_sim;
};

}  // namespace

std::unique_ptr<DriverInterface> OpenSimDriverInterface(const wchar_t* path) {
  std::uint32_t error = 0;
  std::unique_ptr<SimInterface> sim = OpenInterface(path, &error);
  if (!sim) {
    SetDriverLastError(error);
    return nullptr;
  }
  return std::make_unique<SimDriverInterface>(std::move(sim));
}

}  // namespace velora::sim
