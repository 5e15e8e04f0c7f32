// A host that loads velora_upgrade.dll at run time, as plug-in hosts do, and unloads it while a
// run it gave up on is still going: it starts a run on a slow simulated device, closes the
// context and calls FreeLibrary at once, first right after upgrade_Start returned (the run's
// thread may not have begun yet), then again at the run's first progress event. Each time the
// run has to go on in a DLL that stays loaded for it, and has to let the DLL go when it ends.
//
// Exit code 0 when that held and nothing crashed meanwhile; any other code names what went
// wrong: 30 for a fault (a run executing unloaded code), 20 for a process that hung (a loader
// left blocked).
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "tests/support/files/PackageBuilder.h"
#include "tests/support/files/ScratchFolder.h"
#include "velora/upgrade.h"

namespace {

constexpr wchar_t DLL_NAME[] = L"velora_upgrade.dll";
// The g++ names the DLL exports (engine/velora_upgrade_x64.def, _x86.def).
#if defined(_WIN64)
constexpr char OPEN_DEVICE_NAME[] = "_Z18upgrade_OpenDevicePKwS0_PFvPv14UpgradeMsgTypeiES1_";
#else
constexpr char OPEN_DEVICE_NAME[] =
    "_Z18upgrade_OpenDevicePKwS0_PU7stdcallFvPv14UpgradeMsgTypeiES1_";
#endif
constexpr char START_NAME[] = "_Z13upgrade_StartPv";
constexpr char CLOSE_DEVICE_NAME[] = "_Z19upgrade_CloseDevicePv";

// Every block written waits 2 ms: a package of 384 KiB keeps the run busy for well over a
// second after its first progress event.
constexpr wchar_t DEVICE_PATH[] = L"sim:write_delay_us=2000";
constexpr std::size_t PACKAGE_BYTES = 384 * 1024;
constexpr DWORD FIRST_PROGRESS_LIMIT_MS = 30000;
constexpr DWORD RUN_END_LIMIT_MS = 60000;
// Time for a thread that is left in unloaded code to fault.
constexpr DWORD FAULT_TIME_MS = 2000;
// Ends a process whose loader stays blocked (every later call into the loader would wait).
constexpr DWORD WATCHDOG_MS = 150000;

enum class UnloadAt { Start, FirstProgress };

using OpenDeviceFunction = decltype(&upgrade_OpenDevice);
using StartFunction = decltype(&upgrade_Start);
using CloseDeviceFunction = decltype(&upgrade_CloseDevice);

template <typename Function>
Function Import(HMODULE dll, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(dll, name)));
}

void VELORA_CALLBACK OnEvent(void* user, UpgradeMsgType type, std::int32_t) {
  if (type == UPGRADE_MSG_PROGRESS) ::SetEvent(static_cast<HANDLE>(user));
}

int Fail(const char* reason, int code) {
  std::fprintf(stderr, "%s\n", reason);
  return code;
}

bool DllLoaded() {
  return ::GetModuleHandleW(DLL_NAME) != nullptr;
}

// A fault in any thread ends the process at once with its own code, instead of starting a
// debugger that may wait for someone at the screen.
LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* exception) {
  std::fprintf(stderr, "exception 0x%08lx at %p\n", exception->ExceptionRecord->ExceptionCode,
               exception->ExceptionRecord->ExceptionAddress);
  std::fflush(stderr);
  ::TerminateProcess(::GetCurrentProcess(), 30);
  return EXCEPTION_EXECUTE_HANDLER;
}

DWORD WINAPI Watchdog(LPVOID) {
  ::Sleep(WATCHDOG_MS);
  std::fprintf(stderr, "the process hung\n");
  std::fflush(stderr);
  ::TerminateProcess(::GetCurrentProcess(), 20);  // ExitProcess would wait for the loader
  return 0;
}

// 0 when the run kept the DLL loaded and let it go at its end, else the failure's exit code.
int UnloadDuringRun(const std::wstring& package, UnloadAt when) {
  const HANDLE progress = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (progress == nullptr) return Fail("cannot create an event", 2);
  const HMODULE dll = ::LoadLibraryW(DLL_NAME);
  if (dll == nullptr) return Fail("velora_upgrade.dll does not load", 3);
  const auto openDevice = Import<OpenDeviceFunction>(dll, OPEN_DEVICE_NAME);
  const auto start = Import<StartFunction>(dll, START_NAME);
  const auto closeDevice = Import<CloseDeviceFunction>(dll, CLOSE_DEVICE_NAME);
  if (openDevice == nullptr || start == nullptr || closeDevice == nullptr)
    return Fail("velora_upgrade.dll lacks an exported function", 4);

  void* ctx = openDevice(DEVICE_PATH, package.c_str(), &OnEvent, progress);
  if (ctx == nullptr) return Fail("upgrade_OpenDevice gave no context", 5);
  if (start(ctx) != 0) return Fail("upgrade_Start failed", 6);
  if (when == UnloadAt::FirstProgress &&
      ::WaitForSingleObject(progress, FIRST_PROGRESS_LIMIT_MS) != WAIT_OBJECT_0) {
    return Fail("the run reported no progress", 7);
  }

  // Giving up on the run: close the context and unload the DLL while the run goes on.
  closeDevice(ctx);
  if (!::FreeLibrary(dll)) return Fail("FreeLibrary failed", 8);
  const bool keptForTheRun = DllLoaded();
  ::Sleep(FAULT_TIME_MS);  // a run left in unloaded code faults meanwhile
  if (!keptForTheRun) return Fail("the DLL was unloaded under the running run", 9);

  // The run ends on its own and lets the DLL go, without touching it afterwards.
  for (DWORD waited = 0; DllLoaded(); waited += 20) {
    if (waited >= RUN_END_LIMIT_MS) return Fail("the DLL stayed loaded after the run", 10);
    ::Sleep(20);
  }
  ::Sleep(FAULT_TIME_MS);
  ::CloseHandle(progress);
  return 0;
}

}  // namespace

int main() {
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  ::SetUnhandledExceptionFilter(&OnUnhandledException);
  const HANDLE watchdog = ::CreateThread(nullptr, 0, &Watchdog, nullptr, 0, nullptr);
  if (watchdog == nullptr) return Fail("cannot start the watchdog", 1);
  ::CloseHandle(watchdog);

  const velora::test::ScratchFile package(velora::test::BuildPackage(
      velora::test::SIM_DEFAULT_PRODUCT, {velora::test::PatternSection(0, 1, PACKAGE_BYTES)}));
  for (const UnloadAt when : {UnloadAt::Start, UnloadAt::FirstProgress}) {
    if (const int failure = UnloadDuringRun(package.WidePath(), when); failure != 0) {
      std::fprintf(stderr, "(unloaded %s)\n",
                   when == UnloadAt::Start ? "right after upgrade_Start" : "at the first progress");
      return failure;
    }
  }
  return 0;
}
