/*
 * Takes SIGINT out of normal signal handling and turns it into calls of the listener on a watcher
 * thread. The constructor blocks the signal before it starts the watcher, which inherits the mask
 * and collects each SIGINT with sigwait. The destructor sets a flag, wakes the watcher with one
 * last SIGINT, joins it and only then restores the old mask.
 */
#include "cli/Interrupts.h"

#include <pthread.h>
#include <signal.h>

#include <thread>

namespace velora::cli {

struct Interrupts::Platform {
  sigset_t previousMask;
  std::atomic<bool> stopping{false};
  std::thread watcher;
};

Interrupts::Interrupts(Listener listener)
    : m_listener(std::move(listener)), m_platform(std::make_unique<Platform>()) {
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  pthread_sigmask(SIG_BLOCK, &interrupt, &m_platform->previousMask);
  m_platform->watcher = std::thread([this, interrupt] {
    for (;;) {
      int signal = 0;
      if (sigwait(&interrupt, &signal) != 0) continue;
      if (m_platform->stopping.load()) return;
      Deliver();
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

void Interrupts::Deliver() {
  std::lock_guard guard(m_deliver);
  const int count = ++m_count;
  if (m_listener) m_listener(count);
}

}  // namespace velora::cli
