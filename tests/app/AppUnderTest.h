// Runs Velora.exe or VeloraDemo.exe as a separate process and drives it through its windows,
// as a person at the screen would: find the dialog, type a path, click buttons, read the
// progress bar, read and dismiss message boxes, open the window menu's commands.
//
// The process is started in the folder of the test program (where the build put the
// executables and the skin's res\ folder) and is killed when the object goes, so a failed
// test never leaves a program running.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velora::apptest {

using namespace std::chrono_literals;
inline constexpr std::chrono::milliseconds WAIT_LIMIT = 30s;

// The folder that holds the test program, the executables and res\.
std::wstring ProgramFolder();

struct MessageBoxWindow {
  HWND hWnd = nullptr;
  std::wstring text;
};

class AppUnderTest {
 public:
  explicit AppUnderTest(const std::wstring& exeName);
  ~AppUnderTest();
  AppUnderTest(const AppUnderTest&) = delete;
  AppUnderTest& operator=(const AppUnderTest&) = delete;

  bool IsRunning() const;
  // Waits for the process to end; its exit code, or none when it is still running.
  std::optional<DWORD> WaitForExit(std::chrono::milliseconds limit = WAIT_LIMIT) const;

  // The main dialog, waited for after start; null when it never came.
  HWND Dialog() const { return m_hDialog; }

  // Top-level windows of the process.
  std::vector<HWND> TopLevelWindows() const;
  // Waits for a visible top-level window of the process with this class and caption.
  HWND WaitForWindow(const std::wstring& className, const std::wstring& caption,
                     std::chrono::milliseconds limit = WAIT_LIMIT) const;
  // Waits until the window is gone.
  bool WaitUntilGone(HWND hWnd, std::chrono::milliseconds limit = WAIT_LIMIT) const;

  // Message boxes captioned "Upgrade".
  std::vector<MessageBoxWindow> MessageBoxes() const;
  std::optional<MessageBoxWindow> WaitForMessageBox(
      std::chrono::milliseconds limit = WAIT_LIMIT) const;
  // Waits for a box with exactly this text.
  std::optional<MessageBoxWindow> WaitForMessageBox(
      const std::wstring& text, std::chrono::milliseconds limit = WAIT_LIMIT) const;
  // Clicks the box's OK button and waits until the box is gone.
  bool Dismiss(const MessageBoxWindow& box) const;

  // Main dialog operations.
  void SetPackagePath(const std::wstring& path) const;
  std::wstring PackagePath() const;
  void ClickUpgrade() const;
  bool IsUpgradeEnabled() const;
  int ProgressPosition() const;
  // Posts a window-menu command (WM_SYSCOMMAND) to the main dialog.
  void SystemCommand(UINT command) const;

  // The hidden device list: its items' texts, the interface path stored with each (read
  // from the program's memory) and the selected index.
  int DeviceCount() const;
  int SelectedDevice() const;
  std::wstring DeviceText(int index) const;
  std::wstring DevicePath(int index) const;

  DWORD ProcessId() const { return m_info.dwProcessId; }

 private:
  PROCESS_INFORMATION m_info{};
  HANDLE m_hJob = nullptr;
  HWND m_hDialog = nullptr;
};

// Helpers that work on any window of the program.
std::wstring WindowText(HWND hWnd);
std::wstring ClassName(HWND hWnd);
// Posts a click (BM_CLICK) to a button.
void Click(HWND hButton);
// Posts a key press and release to a dialog: its dialog manager handles the key as if it
// had been typed while the dialog was active.
void PressKey(HWND hDialog, WORD virtualKey);
// Polls `condition` until it holds or the limit passes.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = WAIT_LIMIT);

}  // namespace velora::apptest
