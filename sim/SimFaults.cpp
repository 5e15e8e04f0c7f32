/*
 * Counts one request against the pending faults and removes those that fire, merging them into one
 * result.
 */
#include "sim/SimFaults.h"

namespace velora::sim {

FiredFaults SimFaultInjector::Count(std::uint8_t request) {
  FiredFaults fired;
  for (auto it = m_pending.begin(); it != m_pending.end();) {
    if (it->fault.request != ANY_REQUEST && it->fault.request != request) {
      ++it;
      continue;
    }
    // Raised before the test: nth 2 fires at the second match, while 0 and 1 both fire at the
    // first.
    if (++it->seen < it->fault.nth) {
      ++it;
      continue;
    }
    switch (it->fault.kind) {
      case FaultKind::RefuseTransfer: fired.refuse = true; break;
      case FaultKind::TimeOut: fired.timeOut = true; break;
      case FaultKind::ShortReply: fired.shortReply = true; break;
      case FaultKind::BadStatus: fired.badStatus = true; break;
      case FaultKind::Unplug: fired.unplug = true; break;
    }
    it = m_pending.erase(it);
  }
  return fired;
}

}  // namespace velora::sim
