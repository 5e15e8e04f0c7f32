/*
 * Starts the program under test inside a job object, finds its main dialog, and then works it with
 * window messages from outside the process. Queries go through a send with a time limit, so a
 * stuck program costs the test a delay and not a hang, while clicks and keys are posted and return
 * at once. Waiting is done by polling a condition that mostly lists the process's top-level
 * windows anew and also stops when the process ends. The control methods rely on the dialog handle
 * that the constructor stores.
 */
#include "tests/app/AppUnderTest.h"

#include <commctrl.h>

#include <stdexcept>
#include <thread>

#include "app/resource.h"

namespace velora::apptest {
namespace {

// Limit for one message, not for a whole helper: reading a window's text sends two.
constexpr UINT SEND_TIMEOUT_MS = 5000;
constexpr wchar_t DIALOG_CLASS[] = L"#32770";
constexpr wchar_t MESSAGE_CAPTION[] = L"Upgrade";

// Returns the message's own result, or -1 when the send fails or times out. That equals CB_ERR, so
// combo box callers handle a silent program and a refused request in one check.
LRESULT SendWithTimeout(HWND hWnd, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) {
  DWORD_PTR result = 0;
  if (!::SendMessageTimeoutW(hWnd, msg, wParam, lParam, SMTO_ABORTIFHUNG, SEND_TIMEOUT_MS,
                             &result)) {
    return -1;
  }
  return static_cast<LRESULT>(result);
}

struct EnumState {
  DWORD processId;
  std::vector<HWND> found;
};

BOOL CALLBACK CollectTopLevel(HWND hWnd, LPARAM param) {
  auto* state = reinterpret_cast<EnumState*>(param);
  DWORD processId = 0;
  ::GetWindowThreadProcessId(hWnd, &processId);
  // Returning TRUE below keeps the enumeration going, since a process can own several top-level
  // windows.
  if (processId == state->processId) state->found.push_back(hWnd);
  return TRUE;
}

BOOL CALLBACK CollectChildren(HWND hWnd, LPARAM param) {
  reinterpret_cast<std::vector<HWND>*>(param)->push_back(hWnd);
  return TRUE;
}

// The box's message: the text of its static control that has one.
std::wstring MessageBoxText(HWND hBox) {
  std::vector<HWND> children;
  ::EnumChildWindows(hBox, CollectChildren, reinterpret_cast<LPARAM>(&children));
  for (HWND hChild : children) {
    // Class names are compared without regard to case. A static control without text, such as one
    // that holds an icon, is passed over by the empty check below.
    if (_wcsicmp(ClassName(hChild).c_str(), L"Static") != 0) continue;
    std::wstring text = WindowText(hChild);
    if (!text.empty()) return text;
  }
  return L"";
}

}  // namespace

// A null module means the running executable, here the test program. The result has no trailing
// separator: C:\out\tests.exe gives C:\out, so callers add their own.
std::wstring ProgramFolder() {
  wchar_t path[MAX_PATH * 4] = {};
  const DWORD length = ::GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
  std::wstring folder(path, length);
  return folder.substr(0, folder.find_last_of(L"\\/"));
}

std::wstring WindowText(HWND hWnd) {
  const LRESULT length = SendWithTimeout(hWnd, WM_GETTEXTLENGTH);
  // Covers both an empty text and the -1 of a failed send; without it, -1 would become a huge size
  // below.
  if (length <= 0) return L"";
  // WM_GETTEXT counts the terminator in the buffer size but not in its result. For "Upgrade" the
  // length is 7, the buffer holds 8, and the resize goes back to 7.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const LRESULT copied =
      SendWithTimeout(hWnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  text.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
  return text;
}

std::wstring ClassName(HWND hWnd) {
  wchar_t name[256] = {};
  const int length = ::GetClassNameW(hWnd, name, static_cast<int>(std::size(name)));
  return std::wstring(name, length > 0 ? static_cast<std::size_t>(length) : 0);
}

// Posted, because a sent BM_CLICK would return only after the button's handler is done, which may
// be showing a modal box that the test itself has to dismiss.
void Click(HWND hButton) {
  ::PostMessageW(hButton, BM_CLICK, 0, 0);
}

void PressKey(HWND hDialog, WORD virtualKey) {
  ::PostMessageW(hDialog, WM_KEYDOWN, virtualKey, 1);
  ::PostMessageW(hDialog, WM_KEYUP, virtualKey, 0xC0000001);
}

// The condition is tested before the clock, so it runs at least once even with a zero limit. The
// limit is not checked while the condition runs, so a slow one can overrun it.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
}

AppUnderTest::AppUnderTest(const std::wstring& exeName) {
  const std::wstring folder = ProgramFolder();
  const std::wstring exePath = folder + L"\\" + exeName;
  // The quotes keep a path with spaces together as one argument. The string is not const because
  // CreateProcessW may write to the command line buffer.
  std::wstring commandLine = L"\"" + exePath + L"\"";

  // Whatever happens to the test, closing the job ends the program.
  m_hJob = ::CreateJobObjectW(nullptr, nullptr);
  if (m_hJob != nullptr) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    ::SetInformationJobObject(m_hJob, JobObjectExtendedLimitInformation, &limits, sizeof(limits));
  }

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  // Started suspended so that the process joins the job before its first instruction runs;
  // resuming it earlier would leave a gap in which it is outside the job.
  if (!::CreateProcessW(exePath.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                        CREATE_SUSPENDED, nullptr, folder.c_str(), &startup, &m_info)) {
    throw std::runtime_error("cannot start the program");
  }
  if (m_hJob != nullptr) ::AssignProcessToJobObject(m_hJob, m_info.hProcess);
  ::ResumeThread(m_info.hThread);

  // The main dialog: no caption, and the "UPGRADE" button among its controls.
  WaitFor([&] {
    // Message boxes share the dialog class, so the button's control id is what tells the main
    // dialog apart.
    for (HWND hWnd : TopLevelWindows()) {
      if (::IsWindowVisible(hWnd) && ClassName(hWnd) == DIALOG_CLASS &&
          ::GetDlgItem(hWnd, IDC_UPGRADE) != nullptr) {
        m_hDialog = hWnd;
        return true;
      }
    }
    // Ends the wait early if the program has already exited; the dialog handle then stays null.
    return !IsRunning();
  });
}

AppUnderTest::~AppUnderTest() {
  // Termination is asynchronous, so the wait lets the process really end before the handles are
  // closed. Exit code 99 marks a program ended here.
  if (IsRunning()) {
    ::TerminateProcess(m_info.hProcess, 99);
    ::WaitForSingleObject(m_info.hProcess, 10000);
  }
  ::CloseHandle(m_info.hThread);
  ::CloseHandle(m_info.hProcess);
  // Closed last: this ends whatever is still running in the job.
  if (m_hJob != nullptr) ::CloseHandle(m_hJob);
}

bool AppUnderTest::IsRunning() const {
  // A process handle becomes signalled when the process exits, so a zero wait that times out means
  // it is still running.
  return ::WaitForSingleObject(m_info.hProcess, 0) == WAIT_TIMEOUT;
}

std::optional<DWORD> AppUnderTest::WaitForExit(std::chrono::milliseconds limit) const {
  // The exit code is read only after the handle is signalled, as a running process would report
  // STILL_ACTIVE (259) instead.
  if (::WaitForSingleObject(m_info.hProcess, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) {
    return std::nullopt;
  }
  DWORD code = 0;
  ::GetExitCodeProcess(m_info.hProcess, &code);
  return code;
}

std::vector<HWND> AppUnderTest::TopLevelWindows() const {
  // The state can live on the stack because EnumWindows returns only after the last callback.
  EnumState state{m_info.dwProcessId, {}};
  ::EnumWindows(CollectTopLevel, reinterpret_cast<LPARAM>(&state));
  return state.found;
}

HWND AppUnderTest::WaitForWindow(const std::wstring& className, const std::wstring& caption,
                                 std::chrono::milliseconds limit) const {
  HWND found = nullptr;
  // The result of WaitFor is ignored because it is also true when the program has exited. The
  // variable found tells the cases apart and is null in both the exit and timeout cases.
  WaitFor(
      [&] {
        for (HWND hWnd : TopLevelWindows()) {
          // The caption is compared last since reading it sends messages to the program, while the
          // first two checks do not wait for it.
          if (::IsWindowVisible(hWnd) && ClassName(hWnd) == className &&
              WindowText(hWnd) == caption) {
            found = hWnd;
            return true;
          }
        }
        return !IsRunning();
      },
      limit);
  return found;
}

bool AppUnderTest::WaitUntilGone(HWND hWnd, std::chrono::milliseconds limit) const {
  // A window that is merely hidden counts as gone too.
  return WaitFor([&] { return !::IsWindow(hWnd) || !::IsWindowVisible(hWnd); }, limit);
}

std::vector<MessageBoxWindow> AppUnderTest::MessageBoxes() const {
  std::vector<MessageBoxWindow> boxes;
  for (HWND hWnd : TopLevelWindows()) {
    if (::IsWindowVisible(hWnd) && ClassName(hWnd) == DIALOG_CLASS &&
        WindowText(hWnd) == MESSAGE_CAPTION) {
      boxes.push_back({hWnd, MessageBoxText(hWnd)});
    }
  }
  return boxes;
}

std::optional<MessageBoxWindow> AppUnderTest::WaitForMessageBox(
    std::chrono::milliseconds limit) const {
  // Stays empty on timeout or exit. Only the first listed box is looked at; the overload with a
  // text searches them all.
  std::optional<MessageBoxWindow> box;
  WaitFor(
      [&] {
        std::vector<MessageBoxWindow> boxes = MessageBoxes();
        // A box's text is set while it is created: wait until it can be read.
        if (!boxes.empty() && !boxes.front().text.empty()) box = boxes.front();
        return box.has_value() || !IsRunning();
      },
      limit);
  return box;
}

std::optional<MessageBoxWindow> AppUnderTest::WaitForMessageBox(
    const std::wstring& text, std::chrono::milliseconds limit) const {
  std::optional<MessageBoxWindow> box;
  WaitFor(
      [&] {
        for (const MessageBoxWindow& candidate : MessageBoxes()) {
          // There is no break, so if several boxes carry the text, the last one listed is
          // returned.
          if (candidate.text == text) box = candidate;
        }
        return box.has_value() || !IsRunning();
      },
      limit);
  return box;
}

bool AppUnderTest::Dismiss(const MessageBoxWindow& box) const {
  const HWND hOk = ::GetDlgItem(box.hWnd, IDOK);
  // False here means there is no OK control to click; false from the wait below means the box was
  // still visible at the limit.
  if (hOk == nullptr) return false;
  Click(hOk);
  return WaitUntilGone(box.hWnd);
}

void AppUnderTest::SetPackagePath(const std::wstring& path) const {
  // Sent and not posted, so when the program answers in time the text is already in place on
  // return, and a following click sees it.
  SendWithTimeout(::GetDlgItem(m_hDialog, IDC_FILE_PATH), WM_SETTEXT, 0,
                  reinterpret_cast<LPARAM>(path.c_str()));
}

std::wstring AppUnderTest::PackagePath() const {
  return WindowText(::GetDlgItem(m_hDialog, IDC_FILE_PATH));
}

void AppUnderTest::ClickUpgrade() const {
  Click(::GetDlgItem(m_hDialog, IDC_UPGRADE));
}

bool AppUnderTest::IsUpgradeEnabled() const {
  return ::IsWindowEnabled(::GetDlgItem(m_hDialog, IDC_UPGRADE)) != FALSE;
}

int AppUnderTest::ProgressPosition() const {
  // Gives -1 when the program does not answer in time.
  return static_cast<int>(SendWithTimeout(::GetDlgItem(m_hDialog, IDC_PROGRESS), PBM_GETPOS));
}

void AppUnderTest::SystemCommand(UINT command) const {
  ::PostMessageW(m_hDialog, WM_SYSCOMMAND, command, 0);
}

int AppUnderTest::DeviceCount() const {
  return static_cast<int>(SendWithTimeout(::GetDlgItem(m_hDialog, IDC_DEVICE_LIST), CB_GETCOUNT));
}

int AppUnderTest::SelectedDevice() const {
  // -1 stands both for no selection (CB_ERR) and for no answer.
  return static_cast<int>(SendWithTimeout(::GetDlgItem(m_hDialog, IDC_DEVICE_LIST), CB_GETCURSEL));
}

std::wstring AppUnderTest::DeviceText(int index) const {
  const HWND hList = ::GetDlgItem(m_hDialog, IDC_DEVICE_LIST);
  const LRESULT length = SendWithTimeout(hList, CB_GETLBTEXTLEN, static_cast<WPARAM>(index));
  // Zero is a valid length here; only negative values, for a bad index or a failed send, are
  // rejected.
  if (length < 0) return L"";
  // CB_GETLBTEXT takes no buffer size, so the buffer is sized from the length asked for just
  // before, plus the terminator.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const LRESULT copied = SendWithTimeout(hList, CB_GETLBTEXT, static_cast<WPARAM>(index),
                                         reinterpret_cast<LPARAM>(text.data()));
  text.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
  return text;
}

std::wstring AppUnderTest::DevicePath(int index) const {
  const HWND hList = ::GetDlgItem(m_hDialog, IDC_DEVICE_LIST);
  const LRESULT data = SendWithTimeout(hList, CB_GETITEMDATA, static_cast<WPARAM>(index));
  // Zero means no path is stored; CB_ERR covers a bad index as well as a failed send.
  if (data == 0 || data == CB_ERR) return L"";
  // The item data is the address of the path in the program's memory.
  std::wstring path;
  auto address = static_cast<std::uintptr_t>(data);
  // Reads one character at a time, so a string that ends just before unreadable memory is still
  // read whole. The cap of 4096 characters bounds the loop if no terminator turns up.
  for (std::size_t i = 0; i < 4096; ++i, address += sizeof(wchar_t)) {
    wchar_t c = 0;
    SIZE_T read = 0;
    if (!::ReadProcessMemory(m_info.hProcess, reinterpret_cast<LPCVOID>(address), &c, sizeof(c),
                             &read) ||
        read != sizeof(c) || c == L'\0') {
      break;
    }
    path.push_back(c);
  }
  return path;
}

}  // namespace velora::apptest
