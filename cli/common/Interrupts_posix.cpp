/*
 * Takes blocked signals on a watcher thread and passes each to Deliver, until the destructor sets
 * a flag and wakes the thread with a SIGINT of its own.
 */
#include "cli/common/Interrupts.h"

#include <pthread.h>
#include <signal.h>

#include <thread>

namespace velora::cli {

struct Interrupts::Platform {
  sigset_t previousMask;
  std::atomic<bool> stopping{false};
  std::thread watcher;
};

Interrupts::Interrupts(Listener listener, Requests requests)
    : m_listener(std::move(listener)), m_platform(std::make_unique<Platform>()) {
  sigset_t taken;
  sigemptyset(&taken);
  sigaddset(&taken, SIGINT);
  if (requests == Requests::AllStops) {
    sigaddset(&taken, SIGTERM);
    sigaddset(&taken, SIGHUP);
    ::signal(SIGPIPE, SIG_IGN);
  }
  // Blocked before the watcher starts, so that it inherits the mask; sigwait needs its signals
  // blocked, or their default action could end the process.
  pthread_sigmask(SIG_BLOCK, &taken, &m_platform->previousMask);
  m_platform->watcher = std::thread([this, taken] {
    for (;;) {
      int signal = 0;
      if (sigwait(&taken, &signal) != 0) continue;
      // Tested before Deliver, so the destructor's wake-up is not counted as a Ctrl-C.
      if (m_platform->stopping.load()) return;
      Deliver(signal == SIGTERM  ? Request::Terminate
              : signal == SIGHUP ? Request::HangUp
                                 : Request::CtrlC);
    }
  });
}

Interrupts::~Interrupts() {
  // The watcher ends at the SIGINT sent to it once `stopping` is set.
  m_platform->stopping.store(true);
  pthread_kill(m_platform->watcher.native_handle(), SIGINT);
  m_platform->watcher.join();
  pthread_sigmask(SIG_SETMASK, &m_platform->previousMask, nullptr);
}

}  // namespace velora::cli
