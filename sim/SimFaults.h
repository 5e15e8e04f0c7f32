// Fault injection of a simulated device: pending faults counted per request, each firing
// once at its nth matching request (see Fault in Simulator.h). No lock of its own; the
// device calls it under its lock.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/Simulator.h"

namespace velora::sim {

// What fired at one request; several kinds may fire together.
struct FiredFaults {
  bool refuse = false;
  bool timeOut = false;
  bool shortReply = false;
  bool badStatus = false;
  bool unplug = false;
};

class SimFaultInjector {
 public:
  void Add(const Fault& fault) { m_pending.push_back({fault, 0}); }
  void Clear() { m_pending.clear(); }

  // Counts a control request with bRequest `request` against every pending fault and
  // removes the ones that fire now.
  FiredFaults Count(std::uint8_t request);

 private:
  struct PendingFault {
    Fault fault;
    std::uint32_t seen = 0;
  };
  std::vector<PendingFault> m_pending;
};

}  // namespace velora::sim
