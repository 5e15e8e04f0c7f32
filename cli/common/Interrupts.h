// Ctrl-C, and for the flash command the other requests to stop. The listener runs on a thread
// of its own (never inside a signal handler), once per request, with the number of requests
// so far; what they mean is the caller's business. While an Interrupts object lives, none of
// them ends the process by itself.
//
// With `Requests::AllStops` a termination (SIGTERM: a service stop, `timeout`) or a hang-up
// (SIGHUP: the operator's session dropped) counts as a first Ctrl-C: it never counts as a
// second one, which would abandon boards half-written. SIGPIPE is then ignored, so that a
// reader of our output going away never ends a run; the write fails and the run goes on.
//
// POSIX: the signals are blocked in the constructing thread and in every thread started after
// it (construct it before any other thread), and a watcher thread takes them with sigwait.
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
  enum class Requests { CtrlC, AllStops };
  enum class Request { CtrlC, Terminate, HangUp };

  explicit Interrupts(Listener listener, Requests requests = Requests::CtrlC);
  ~Interrupts();
  Interrupts(const Interrupts&) = delete;
  Interrupts& operator=(const Interrupts&) = delete;

  int Count() const { return m_count.load(); }
  // The exit code that tells how the first request ended the program: 130 for Ctrl-C, 143
  // for a termination, 129 for a hang-up; 0 before any.
  int ExitCode() const { return m_exitCode.load(); }

  // Called by the platform part on each request.
  void Deliver(Request request);

 private:
  struct Platform;

  Listener m_listener;
  std::atomic<int> m_count{0};
  std::atomic<int> m_exitCode{0};
  std::mutex m_deliver;  // one delivery at a time
  std::unique_ptr<Platform> m_platform;
};

}  // namespace velora::cli
