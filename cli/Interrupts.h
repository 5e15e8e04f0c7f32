// Ctrl-C for the flash command. The listener runs on a thread of its own (never inside a
// signal handler), once per Ctrl-C, with the number of Ctrl-Cs so far; what they mean is the
// caller's business. While an Interrupts object lives, Ctrl-C does not end the process by
// itself.
//
// POSIX: SIGINT is blocked in the constructing thread and in every thread started after it
// (construct it before any other thread), and a watcher thread takes it with sigwait.
// Windows: a console control handler, which the system already calls on a thread of its own.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace velora::cli {

class Interrupts {
 public:
  using Listener = std::function<void(int count)>;

  explicit Interrupts(Listener listener);
  ~Interrupts();
  Interrupts(const Interrupts&) = delete;
  Interrupts& operator=(const Interrupts&) = delete;

  int Count() const { return m_count.load(); }

  // Called by the platform part on each Ctrl-C.
  void Deliver();

 private:
  struct Platform;

  Listener m_listener;
  std::atomic<int> m_count{0};
  std::mutex m_deliver;  // one delivery at a time
  std::unique_ptr<Platform> m_platform;
};

}  // namespace velora::cli
