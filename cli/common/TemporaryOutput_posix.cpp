#include "cli/common/TemporaryOutput.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>

namespace velora::cli {
namespace {

// The temporary file of this process, removed by the signal handler when an interrupt or a
// termination ends the process before the file is complete.
char g_interruptedTemp[4096];
volatile sig_atomic_t g_tempArmed = 0;
constexpr int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
// The handlers the signals had before they were armed; touched by the armed thread only.
struct sigaction g_previous[std::size(CLEANUP_SIGNALS)];
bool g_handlersSet = false;

extern "C" void RemoveTempAndDie(int signal) {
  if (g_tempArmed) ::unlink(g_interruptedTemp);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// While it lives, the three cleanup signals wait: creating the temporary file and arming its
// removal (or disarming it and removing the file) happen as one step for a signal.
class CleanupSignalsHeld {
 public:
  CleanupSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (const int signal : CLEANUP_SIGNALS) sigaddset(&held, signal);
    ::pthread_sigmask(SIG_BLOCK, &held, &m_previous);
  }
  ~CleanupSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &m_previous, nullptr); }
  CleanupSignalsHeld(const CleanupSignalsHeld&) = delete;
  CleanupSignalsHeld& operator=(const CleanupSignalsHeld&) = delete;

 private:
  sigset_t m_previous{};
};

// From now on the three signals remove `temp` before they end the process.
void Arm(const std::string& temp) {
  if (temp.size() >= sizeof g_interruptedTemp) return;
  std::memcpy(g_interruptedTemp, temp.c_str(), temp.size() + 1);
  struct sigaction action {};
  action.sa_handler = RemoveTempAndDie;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < std::size(CLEANUP_SIGNALS); ++i)
    ::sigaction(CLEANUP_SIGNALS[i], &action, &g_previous[i]);
  g_tempArmed = 1;
  g_handlersSet = true;
}

void Disarm() {
  if (!g_handlersSet) return;
  g_tempArmed = 0;
  for (std::size_t i = 0; i < std::size(CLEANUP_SIGNALS); ++i)
    ::sigaction(CLEANUP_SIGNALS[i], &g_previous[i], nullptr);
  g_handlersSet = false;
}

}  // namespace

std::FILE* TemporaryOutput::CreateArmed(const std::filesystem::path& path) {
  const CleanupSignalsHeld held;
  errno = 0;
  std::FILE* file = OpenPath(path, "wbx");
  if (file != nullptr) Arm(path.string());
  return file;
}

void TemporaryOutput::Discard() {
  const CleanupSignalsHeld held;
  Disarm();
  RemoveFile();
}

bool TemporaryOutput::SyncToDisk(std::FILE* file) {
  return ::fsync(::fileno(file)) == 0;
}

long TemporaryOutput::ProcessId() {
  return static_cast<long>(::getpid());
}

}  // namespace velora::cli
