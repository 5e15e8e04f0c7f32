#include "cli/Interrupts.h"

namespace velora::cli {

void Interrupts::Deliver(Request request) {
  std::lock_guard guard(m_deliver);
  // A termination or hang-up asks for what a first Ctrl-C asks, and never for more.
  if (request != Request::CtrlC && m_count.load() > 0) return;
  if (m_exitCode.load() == 0) {
    m_exitCode.store(request == Request::Terminate ? 143 : request == Request::HangUp ? 129 : 130);
  }
  const int count = ++m_count;
  if (m_listener) m_listener(count);
}

}  // namespace velora::cli
