#include "cli/Interrupts.h"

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
  g_current->Deliver();
  return TRUE;
}

}  // namespace

struct Interrupts::Platform {};

Interrupts::Interrupts(Listener listener) : m_listener(std::move(listener)) {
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

void Interrupts::Deliver() {
  std::lock_guard guard(m_deliver);
  const int count = ++m_count;
  if (m_listener) m_listener(count);
}

}  // namespace velora::cli
