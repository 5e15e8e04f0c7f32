/*
 * Passes problem messages to one process-wide receiver, or to stderr while none is set.
 */
#include "sim/SimReport.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace velora::sim {
namespace {

struct Sink {
  std::mutex lock;
  std::function<void(const std::string&)> receiver;
};

Sink& TheSink() {
  static Sink* sink = new Sink;  // never destroyed: a device saved at process exit still reports
  return *sink;
}

}  // namespace

void ReportProblem(const std::string& message) {
  Sink& sink = TheSink();
  // Held while the receiver runs: messages arrive one at a time, and the receiver must not call
  // ReportProblem or SetProblemSink itself.
  std::lock_guard guard(sink.lock);
  if (sink.receiver) {
    sink.receiver(message);
    return;
  }
  std::fprintf(stderr, "velora simulator: %s\n", message.c_str());
  std::fflush(stderr);
}

void SetProblemSink(std::function<void(const std::string& message)> sink) {
  Sink& theSink = TheSink();
  // Waits for a running receiver, so the old one is no longer in use once this returns.
  std::lock_guard guard(theSink.lock);
  theSink.receiver = std::move(sink);
}

}  // namespace velora::sim
