#include "cli/common/Interrupts.h"

#include "cli/common/ExitCodes.h"

namespace velora::cli {

void Interrupts::Deliver(Request request) {
  std::lock_guard guard(m_deliver);
  // A termination or hang-up asks for what a first Ctrl-C asks, and never for more.
  if (request != Request::CtrlC && m_count.load() > 0) return;
  if (m_exitCode.load() == 0) {
    m_exitCode.store(request == Request::Terminate ? EXIT_TERMINATED
                     : request == Request::HangUp  ? EXIT_HANGUP
                                                   : EXIT_INTERRUPTED);
  }
  const int count = ++m_count;
  if (m_listener) m_listener(count);
}

}  // namespace velora::cli
