#include "cli/common/Interrupts.h"

#include <windows.h>

namespace velora::cli {
namespace {

// The console handler has no user pointer: the one live Interrupts object is kept here.
// The lock keeps it alive while the system's thread delivers to it.
std::mutex g_lock;
Interrupts* g_current = nullptr;

BOOL WINAPI OnConsoleControl(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
  std::lock_guard guard(g_lock);
  if (g_current == nullptr) return FALSE;
  g_current->Deliver(Interrupts::Request::CtrlC);
  return TRUE;
}

}  // namespace

struct Interrupts::Platform {};

// A console window closed, a logoff or a shutdown ends the process as soon as the handler
// returns, whatever it answers: they are left to the system.
Interrupts::Interrupts(Listener listener, Requests /*requests*/) : m_listener(std::move(listener)) {
  {
    std::lock_guard guard(g_lock);
    g_current = this;
  }
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

Interrupts::~Interrupts() {
  SetConsoleCtrlHandler(OnConsoleControl, FALSE);
  std::lock_guard guard(g_lock);  // waits for a delivery in progress
  g_current = nullptr;
}

}  // namespace velora::cli
