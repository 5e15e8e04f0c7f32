// The main dialog inside the test process, with a discovery the test controls: the device
// list and its selection rules, the device notifications, the run's events, the window
// menu and the instructions panel.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <dbt.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/VeloraDlg.h"
#include "device/discovery/DeviceInterfaceClasses.h"
#include "sim/Simulator.h"
#include "tests/app/AppUnderTest.h"
#include "tests/app/FakeEdition.h"
#include "tests/app/PackageFile.h"

namespace velora::apptest {
namespace {

using discovery::DeviceInterface;

// Dismisses the message boxes that the dialog shows on the test's own thread, noting each
// box's text and where the progress bar stood while it was open.
class BoxWatcher {
 public:
  // One dismissed box: its message, and the bar's position read while the box was still open.
  struct Seen {
    std::wstring text;
    int progress;
  };

  BoxWatcher(DWORD uiThreadId, HWND hProgress)
      : m_thread([this, uiThreadId, hProgress] { Watch(uiThreadId, hProgress); }) {}
  // The thread has to be joined before the members it uses go away, and destroying a std::thread
  // that is still joinable would end the process.
  ~BoxWatcher() {
    m_stop = true;
    m_thread.join();
  }

  // Hands out a copy made under the lock, because the watcher thread may add a box while the test
  // looks at the result.
  std::vector<Seen> Boxes() {
    std::lock_guard lock(m_mutex);
    return m_boxes;
  }
  void Clear() {
    std::lock_guard lock(m_mutex);
    m_boxes.clear();
  }

 private:
  // Runs on the watcher thread, since the dialog's thread is held in the message box's modal loop.
  // About every 5 ms it goes through that thread's windows, picks out a box by class and title,
  // notes it and then presses OK.
  void Watch(DWORD uiThreadId, HWND hProgress) {
    while (!m_stop) {
      for (HWND hBox : ThreadWindows(uiThreadId)) {
        // "#32770" is the window class of dialogs in general, so the title is needed as well to
        // tell a message box from the main dialog.
        if (!::IsWindowVisible(hBox) || ClassName(hBox) != L"#32770" ||
            WindowText(hBox) != L"Upgrade")
          continue;
        std::wstring text;
        std::vector<HWND> children;
        ::EnumChildWindows(hBox, CollectWindow, reinterpret_cast<LPARAM>(&children));
        for (HWND hChild : children) {
          // The box's icon is a Static control too but has no text, so the first Static with text
          // is the message. Buttons are passed over by their class.
          if (_wcsicmp(ClassName(hChild).c_str(), L"Static") == 0 && text.empty())
            text = WindowText(hChild);
        }
        if (text.empty()) continue;  // still being created
        // The position is read before OK is pressed, as the tests want to know whether the bar was
        // reset before the box opened. The time limit keeps a hung dialog thread from holding this
        // one for good.
        DWORD_PTR position = 0;
        ::SendMessageTimeoutW(hProgress, PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, 5000, &position);
        {
          // The lock covers the insertion alone. Holding it while sending to the progress bar
          // could stall both threads: the dialog's thread waiting for the mutex in Boxes(), this
          // one waiting for its answer.
          std::lock_guard lock(m_mutex);
          m_boxes.push_back({text, static_cast<int>(position)});
        }
        ::PostMessageW(::GetDlgItem(hBox, IDOK), BM_CLICK, 0, 0);
        // The click is only posted, so the box lives on for a moment. Without this wait the next
        // pass could find the same box again and note it twice.
        WaitFor([&] { return !::IsWindow(hBox) || !::IsWindowVisible(hBox); }, 10s);
      }
      std::this_thread::sleep_for(5ms);
    }
  }

  // Shared by both enumerations: `param` carries the vector to fill, and returning TRUE keeps the
  // enumeration going.
  static BOOL CALLBACK CollectWindow(HWND hWnd, LPARAM param) {
    reinterpret_cast<std::vector<HWND>*>(param)->push_back(hWnd);
    return TRUE;
  }
  // Yields the thread's top-level windows only; the controls inside a box are collected separately
  // in Watch.
  static std::vector<HWND> ThreadWindows(DWORD threadId) {
    std::vector<HWND> windows;
    ::EnumThreadWindows(threadId, CollectWindow, reinterpret_cast<LPARAM>(&windows));
    return windows;
  }

  // Set by the destructor on the test's thread and read by the watcher, hence atomic.
  std::atomic<bool> m_stop{false};
  std::mutex m_mutex;
  std::vector<Seen> m_boxes;
  // Stays the last member: members are constructed in the order of declaration, and the thread
  // starts using the flag, the mutex and the vector at once.
  std::thread m_thread;
};

// The main dialog with the start of a run reachable: the tests deliver the run's events
// themselves, without a worker.
class CDialogUnderTest : public CVeloraDlg {
 public:
  using CVeloraDlg::EnterRunningState;
};

// Handles the thread's messages (the run's events among them) until `done` holds.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
  // The limit is checked between rounds of messages only. A handler that opens a message box keeps
  // this function from returning until the box is closed, however short the limit.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    MSG msg;
    // Drains the whole queue, because the wait above wakes for new input and not for messages
    // already seen. PeekMessage also delivers messages sent by other threads, which is how
    // SendFromAnotherThread gets its answer. The 10 ms wait has `done` looked at again even when
    // no message comes.
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }
  return true;
}

// Sends a message from a thread of its own, as the run's worker does, while this thread
// handles its messages until the answer has come.
LRESULT SendFromAnotherThread(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  std::atomic<bool> answered{false};
  LRESULT result = 0;
  // The sending thread matters: the dialog ignores a run event that its own thread sends, as
  // ForeignEventTest checks. This thread must not simply block meanwhile, since the message can
  // only be handled here.
  std::thread sender([&] {
    result = ::SendMessageW(hWnd, uMsg, wParam, lParam);
    answered = true;
  });
  const bool done = PumpUntil([&] { return answered.load(); });
  // `result` is a plain variable written by the other thread; after the join it can be read.
  sender.join();
  EXPECT_TRUE(done) << "the message was never answered";
  return result;
}

// Opens the dialog on the test's own thread and looks at it from outside, through window messages
// to its controls. A test first sets TestDiscovery() to what the dialog should find, then calls
// Open().
class MainDialogTest : public ::testing::Test {
 protected:
  // The fake discovery is one static object for the whole process, so what an earlier test left in
  // it is cleared before the dialog can ask.
  void SetUp() override {
    TestDiscovery().devices.clear();
    TestDiscovery().available = true;
    TestDiscovery().listCalls = 0;
  }

  // The window goes before the C++ object, so that the messages of its destruction still find
  // their handler. Calling this twice does no harm: after the first call IsWindow no longer
  // accepts the old handle.
  void TearDown() override {
    if (m_hDlg != nullptr && ::IsWindow(m_hDlg)) ::DestroyWindow(m_hDlg);
    m_dlg.reset();
  }

  // A failed ASSERT leaves just this function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE
  // to stop their test as well.
  void Open() {
    m_dlg = std::make_unique<CDialogUnderTest>();
    ASSERT_TRUE(m_dlg->Create());
    m_hDlg = m_dlg->m_hWnd;
  }

  HWND Item(int id) const { return ::GetDlgItem(m_hDlg, id); }
  int Count() const {
    return static_cast<int>(::SendMessageW(Item(IDC_DEVICE_LIST), CB_GETCOUNT, 0, 0));
  }
  // CB_ERR when nothing is selected.
  int Selected() const {
    return static_cast<int>(::SendMessageW(Item(IDC_DEVICE_LIST), CB_GETCURSEL, 0, 0));
  }
  // CB_SETCURSEL sends the dialog no selection notification, so the selection changes without any
  // handler of the dialog running.
  void Select(int index) const { ::SendMessageW(Item(IDC_DEVICE_LIST), CB_SETCURSEL, index, 0); }
  // CB_GETLBTEXT is not told the size of the buffer, so the descriptions used in these tests have
  // to stay below 256 characters.
  std::wstring Text(int index) const {
    wchar_t text[256] = {};
    ::SendMessageW(Item(IDC_DEVICE_LIST), CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text));
    return text;
  }
  // The item data is a pointer to the device's path, which belongs to the dialog. It is copied
  // into a string at once; no data or no such item gives an empty string.
  std::wstring Path(int index) const {
    const auto data = ::SendMessageW(Item(IDC_DEVICE_LIST), CB_GETITEMDATA, index, 0);
    return data == 0 || data == CB_ERR ? L"" : reinterpret_cast<const wchar_t*>(data);
  }
  bool UpgradeEnabled() const { return ::IsWindowEnabled(Item(IDC_UPGRADE)) != FALSE; }

  // Sent and not posted, so the dialog has finished with the notification when this returns and
  // the list can be checked straight away. The record keeps the interface layout whatever
  // `deviceType` says: for the volume and port cases only the size and type at its start are
  // meaningful.
  LRESULT Notify(UINT event, DWORD deviceType) const {
    DEV_BROADCAST_DEVICEINTERFACE_W record = {};
    record.dbcc_size = sizeof(record);
    record.dbcc_devicetype = deviceType;
    record.dbcc_classguid = discovery::GUID_DEVINTERFACE_SECONDARY;
    return ::SendMessageW(m_hDlg, WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(&record));
  }

  // TRUE means the session may end. The question comes from another thread while this one handles
  // its messages.
  BOOL QueryEndSession() const {
    return static_cast<BOOL>(
        SendFromAnotherThread(m_hDlg, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF));
  }

  std::unique_ptr<CDialogUnderTest> m_dlg;
  HWND m_hDlg = nullptr;
};

TEST_F(MainDialogTest, ListsDevicesSortedByDescriptionWithUpperCasePaths) {
  TestDiscovery().devices = {{L"\\\\?\\usb#vid_1234&pid_0002#b", L"Beta board"},
                             {L"\\\\?\\usb#vid_1234&pid_0001#a", L"Alpha board"},
                             {L"\\\\?\\usb#vid_1234&pid_0003#c", std::nullopt}};
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_EQ(Count(), 3);
  EXPECT_EQ(Text(0), L"(Unnamed DFU device)");
  EXPECT_EQ(Path(0), L"\\\\?\\USB#VID_1234&PID_0003#C");
  EXPECT_EQ(Text(1), L"Alpha board");
  EXPECT_EQ(Path(1), L"\\\\?\\USB#VID_1234&PID_0001#A");
  EXPECT_EQ(Text(2), L"Beta board");
  EXPECT_EQ(Path(2), L"\\\\?\\USB#VID_1234&PID_0002#B");
  EXPECT_EQ(Selected(), 0);
  EXPECT_TRUE(UpgradeEnabled());
  // The list stays hidden although it is filled and has a selection.
  EXPECT_FALSE(::IsWindowVisible(Item(IDC_DEVICE_LIST)));
}

// Both rounds leave the list empty, since the fake clears its result before it fails. What differs
// is ListPresent's answer, true and then false, and the dialog has to end up the same.
TEST_F(MainDialogTest, EmptyOrUnavailableListDisablesUpgrade) {
  for (bool available : {true, false}) {
    SCOPED_TRACE(available ? "no device present" : "device set unavailable");
    TestDiscovery().available = available;
    ASSERT_NO_FATAL_FAILURE(Open());
    EXPECT_EQ(Count(), 0);
    EXPECT_EQ(Selected(), CB_ERR);
    EXPECT_FALSE(UpgradeEnabled());
    // Closes this round's dialog before the next Open() replaces the object behind it.
    TearDown();
  }
}

// The dialog is told only that something changed; it asks the discovery again and sorts anew. The
// selection therefore has to follow the device and not the index: Gamma goes from item 1 to 2 when
// Alpha arrives, and back to 1 when Beta leaves.
TEST_F(MainDialogTest, RebuildKeepsTheSelectedDeviceOrFallsBackToTheFirst) {
  TestDiscovery().devices = {{L"path-b", L"Beta"}, {L"path-g", L"Gamma"}};
  ASSERT_NO_FATAL_FAILURE(Open());
  Select(1);  // Gamma

  // A device that sorts first arrives: Gamma moves down and stays selected.
  TestDiscovery().devices.push_back({L"path-a", L"Alpha"});
  EXPECT_EQ(Notify(DBT_DEVICEARRIVAL, DBT_DEVTYP_DEVICEINTERFACE), TRUE);
  ASSERT_EQ(Count(), 3);
  // Alpha, Beta, Gamma: index 1 would now be Beta, so a selection kept by number would fail here.
  EXPECT_EQ(Selected(), 2);
  EXPECT_EQ(Path(2), L"PATH-G");

  // Another one goes: still Gamma.
  TestDiscovery().devices = {{L"path-a", L"Alpha"}, {L"path-g", L"Gamma"}};
  Notify(DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_DEVICEINTERFACE);
  EXPECT_EQ(Selected(), 1);

  // The selected device goes: item 0.
  TestDiscovery().devices = {{L"path-a", L"Alpha"}, {L"path-b", L"Beta"}};
  Notify(DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_DEVICEINTERFACE);
  ASSERT_EQ(Count(), 2);
  EXPECT_EQ(Selected(), 0);

  // All gone: nothing selected, "UPGRADE" disabled; back again: item 0.
  TestDiscovery().devices.clear();
  Notify(DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_DEVICEINTERFACE);
  EXPECT_EQ(Count(), 0);
  EXPECT_EQ(Selected(), CB_ERR);
  EXPECT_FALSE(UpgradeEnabled());
  TestDiscovery().devices = {{L"path-g", L"Gamma"}};
  Notify(DBT_DEVICEARRIVAL, DBT_DEVTYP_DEVICEINTERFACE);
  EXPECT_EQ(Selected(), 0);
  EXPECT_TRUE(UpgradeEnabled());
}

// `event` is the message's wParam and `deviceType` goes into the record behind its lParam.
// `rebuilds` tells whether the dialog must ask the discovery again.
struct NotificationCase {
  const char* name;
  UINT event;
  DWORD deviceType;
  bool rebuilds;
};

class NotificationTest : public MainDialogTest,
                         public ::testing::WithParamInterface<NotificationCase> {};

TEST_P(NotificationTest, RebuildsOnlyForInterfaceArrivalAndRemoval) {
  ASSERT_NO_FATAL_FAILURE(Open());
  // Opening the dialog asks the discovery too, so only the calls made after this point count.
  const int callsBefore = TestDiscovery().listCalls;
  // The device appears after the dialog was opened with an empty list, so a count of 1 can only
  // come from a rebuild.
  TestDiscovery().devices = {{L"path-a", L"Alpha"}};
  // The answer is TRUE for ignored events as well; for DBT_DEVICEQUERYREMOVE this grants the
  // removal.
  EXPECT_EQ(Notify(GetParam().event, GetParam().deviceType), TRUE);
  EXPECT_EQ(TestDiscovery().listCalls - callsBefore, GetParam().rebuilds ? 1 : 0);
  EXPECT_EQ(Count(), GetParam().rebuilds ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Events, NotificationTest,
    ::testing::Values(
        // The interface's class is not looked at: a second watched class rebuilds as well.
        NotificationCase{"InterfaceArrival", DBT_DEVICEARRIVAL, DBT_DEVTYP_DEVICEINTERFACE, true},
        NotificationCase{"InterfaceRemoval", DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_DEVICEINTERFACE,
                         true},
        NotificationCase{"VolumeArrival", DBT_DEVICEARRIVAL, DBT_DEVTYP_VOLUME, false},
        NotificationCase{"PortRemoval", DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_PORT, false},
        NotificationCase{"QueryRemove", DBT_DEVICEQUERYREMOVE, DBT_DEVTYP_DEVICEINTERFACE, false},
        NotificationCase{"RemovePending", DBT_DEVICEREMOVEPENDING, DBT_DEVTYP_DEVICEINTERFACE,
                         false}),
    [](const ::testing::TestParamInfo<NotificationCase>& testInfo) {
      // The name becomes part of the test's name, where googletest takes only letters, digits and
      // underscores and wants no duplicates.
      return std::string(testInfo.param.name);
    });

// Windows sends DBT_DEVNODES_CHANGED without a record. An arrival with a null lParam must not be
// followed through the pointer either: both get TRUE and the discovery is not asked.
TEST_F(MainDialogTest, NotificationWithoutRecordIsAnsweredAndIgnored) {
  ASSERT_NO_FATAL_FAILURE(Open());
  const int callsBefore = TestDiscovery().listCalls;
  EXPECT_EQ(::SendMessageW(m_hDlg, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0), TRUE);
  EXPECT_EQ(::SendMessageW(m_hDlg, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0), TRUE);
  EXPECT_EQ(TestDiscovery().listCalls, callsBefore);
}

// One row of the event table: what is sent, and how the box, the bar and the button stand
// afterwards. `value` is the new bar position for a progress event.
struct EventCase {
  const char* name;
  WPARAM type;
  LPARAM value;
  bool deviceListed;       // the list holds a device when the event comes
  const wchar_t* message;  // null: no box
  int progressAfter;       // the bar stood at 40 before
  bool upgradeEnabledAfter;
};

class UpgradeEventTest : public MainDialogTest, public ::testing::WithParamInterface<EventCase> {};

TEST_P(UpgradeEventTest, FollowsTheEventTable) {
  const EventCase& param = GetParam();
  // Set before Open(), because the dialog fills its list when it is created. With no device
  // listed, "UPGRADE" has to stay disabled after the final event too.
  if (param.deviceListed) TestDiscovery().devices = {{L"path-a", L"Alpha"}};
  ASSERT_NO_FATAL_FAILURE(Open());
  // As during a run: the bar part-way, "UPGRADE" disabled.
  m_dlg->EnterRunningState();
  ::SendMessageW(Item(IDC_PROGRESS), PBM_SETPOS, 40, 0);

  // Has to be running before the event is sent: the box opens on this thread while it handles the
  // event, so nobody here could press OK.
  BoxWatcher boxes(::GetCurrentThreadId(), Item(IDC_PROGRESS));
  EXPECT_EQ(SendFromAnotherThread(m_hDlg, WM_UPGRADE_EVENT, param.type, param.value), 0);

  // The watcher notes a box before it presses OK, and the pumping above cannot return while a box
  // is open, so the result is complete here.
  const std::vector<BoxWatcher::Seen> seen = boxes.Boxes();
  if (param.message == nullptr) {
    EXPECT_TRUE(seen.empty());
  } else {
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, param.message);
    // The bar is reset before the box opens (or left alone for a file error).
    EXPECT_EQ(seen[0].progress, param.progressAfter);
  }
  // Read again after the box has gone: closing it must not move the bar.
  EXPECT_EQ(::SendMessageW(Item(IDC_PROGRESS), PBM_GETPOS, 0, 0), param.progressAfter);
  EXPECT_EQ(UpgradeEnabled(), param.upgradeEnabledAfter);
}

// The bar starts at 40, so 0 means reset, 57 the reported progress and 40 untouched. A file error
// ends the run but leaves the bar; the codes 255 and 262 change nothing and the run goes on. In
// the two unplug rows the run ends with an empty list, so the button stays disabled.
INSTANTIATE_TEST_SUITE_P(
    Events, UpgradeEventTest,
    ::testing::Values(
        EventCase{"Ok", UPGRADE_MSG_OK, 0, true, L"upgrade ok", 0, true},
        EventCase{"Progress", UPGRADE_MSG_PROGRESS, 57, true, nullptr, 57, false},
        EventCase{"FileError", UPGRADE_MSG_FILE_ERROR, 0, true, L"open file fail!", 40, true},
        EventCase{"DeviceError", UPGRADE_MSG_DEVICE_ERROR, 0, true, L"open device fail!", 0, true},
        EventCase{"EraseError", UPGRADE_MSG_ERASE_ERROR, 0, true, L"erase flash fail!", 0, true},
        EventCase{"WriteError", UPGRADE_MSG_WRITE_ERROR, 0, true, L"write flash fail!", 0, true},
        EventCase{"BelowRange", 255, 0, true, nullptr, 40, false},
        EventCase{"AboveRange", 262, 0, true, nullptr, 40, false},
        // The device went away during the run: nothing left to upgrade.
        EventCase{"ErrorAfterUnplug", UPGRADE_MSG_WRITE_ERROR, 0, false, L"write flash fail!", 0,
                  false},
        EventCase{"OkAfterUnplug", UPGRADE_MSG_OK, 0, false, L"upgrade ok", 0, false}),
    [](const ::testing::TestParamInfo<EventCase>& testInfo) {
      return std::string(testInfo.param.name);
    });

// An event message that does not come from the run itself.
enum class ForeignEvent { PostedDuringRun, SentByOwnThreadDuringRun, SentWithoutRun };

class ForeignEventTest : public MainDialogTest,
                         public ::testing::WithParamInterface<ForeignEvent> {};

// Progress and "ok" events with the value 90 are tried in three ways that are not the run's own.
// If one were accepted, the bar would leave 40 or a box would open.
TEST_P(ForeignEventTest, IsIgnored) {
  TestDiscovery().devices = {{L"path-a", L"Alpha"}};
  ASSERT_NO_FATAL_FAILURE(Open());
  const bool bRunning = GetParam() != ForeignEvent::SentWithoutRun;
  // Puts the dialog into the running state without a worker, so nothing but the events below can
  // change it.
  if (bRunning) m_dlg->EnterRunningState();
  ::SendMessageW(Item(IDC_PROGRESS), PBM_SETPOS, 40, 0);

  BoxWatcher boxes(::GetCurrentThreadId(), Item(IDC_PROGRESS));
  for (WPARAM type :
       {static_cast<WPARAM>(UPGRADE_MSG_PROGRESS), static_cast<WPARAM>(UPGRADE_MSG_OK)}) {
    switch (GetParam()) {
      case ForeignEvent::PostedDuringRun:
        ::PostMessageW(m_hDlg, WM_UPGRADE_EVENT, type, 90);
        // The condition never holds, so this handles messages for the full 200 ms: time enough for
        // the posted event to be dispatched and for a wrong box to show.
        PumpUntil([] { return false; }, 200ms);
        break;
      case ForeignEvent::SentByOwnThreadDuringRun:
        // A message sent by the window's own thread goes straight to the window procedure, with no
        // other thread involved. It is answered with 0 like an accepted event, so only its missing
        // effect tells them apart.
        EXPECT_EQ(::SendMessageW(m_hDlg, WM_UPGRADE_EVENT, type, 90), 0);
        break;
      case ForeignEvent::SentWithoutRun:
        // The right way of sending but at the wrong time: without a run the same event has to be
        // ignored.
        EXPECT_EQ(SendFromAnotherThread(m_hDlg, WM_UPGRADE_EVENT, type, 90), 0);
        break;
    }
  }
  EXPECT_TRUE(boxes.Boxes().empty());
  EXPECT_EQ(::SendMessageW(Item(IDC_PROGRESS), PBM_GETPOS, 0, 0), 40);
  // A run still going keeps "UPGRADE" disabled and the session from ending.
  EXPECT_EQ(UpgradeEnabled(), !bRunning);
  EXPECT_EQ(QueryEndSession(), bRunning ? FALSE : TRUE);
}

INSTANTIATE_TEST_SUITE_P(Ways, ForeignEventTest,
                         ::testing::Values(ForeignEvent::PostedDuringRun,
                                           ForeignEvent::SentByOwnThreadDuringRun,
                                           ForeignEvent::SentWithoutRun),
                         [](const ::testing::TestParamInfo<ForeignEvent>& testInfo) -> std::string {
                           switch (testInfo.param) {
                             case ForeignEvent::PostedDuringRun: return "PostedDuringRun";
                             case ForeignEvent::SentByOwnThreadDuringRun:
                               return "SentByOwnThreadDuringRun";
                             case ForeignEvent::SentWithoutRun: return "SentWithoutRun";
                           }
                           // Comes into play only for a value outside the three enumerators; it
                           // also gives the lambda a return on each path.
                           return "Unknown";
                         });

// (Windows shows the reason "Firmware upgrade in progress" beside the program; Wine has no
// ShutdownBlockReasonQuery to read it back.)
TEST_F(MainDialogTest, SessionEndIsRefusedOnlyWhileTheDeviceIsFlashed) {
  TestDiscovery().devices = {{L"path-a", L"Alpha"}};
  ASSERT_NO_FATAL_FAILURE(Open());
  // Before a run there is nothing to protect, so the session may end.
  EXPECT_EQ(QueryEndSession(), TRUE);

  m_dlg->EnterRunningState();
  EXPECT_EQ(QueryEndSession(), FALSE);

  // The final event: from here on the device is left alone, also while the result is open.
  BOOL endWhileResultOpen = FALSE;
  // The test's own thread is held by the open result box, so another one has to ask. The box's
  // modal loop still handles sent messages and gets the question to the dialog.
  std::thread resultReader([&] {
    HWND hBox = nullptr;
    WaitFor([&] { return (hBox = ::FindWindowW(L"#32770", L"Upgrade")) != nullptr; }, 10s);
    // FALSE to begin with, so an unanswered question fails the check below and does not pass for
    // consent.
    DWORD_PTR answer = FALSE;
    ::SendMessageTimeoutW(m_hDlg, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 5000,
                          &answer);
    endWhileResultOpen = static_cast<BOOL>(answer);
    // OK comes after the question; the other way round the box might be closed already and the
    // answer would prove nothing.
    if (hBox != nullptr) ::PostMessageW(::GetDlgItem(hBox, IDOK), BM_CLICK, 0, 0);
  });
  SendFromAnotherThread(m_hDlg, WM_UPGRADE_EVENT, UPGRADE_MSG_OK, 0);
  // Makes `endWhileResultOpen` readable here, as the other thread writes it.
  resultReader.join();
  EXPECT_EQ(endWhileResultOpen, TRUE);
  EXPECT_EQ(QueryEndSession(), TRUE);
}

TEST_F(MainDialogTest, UpgradeTakesTheFirstListedDeviceWhateverIsSelected) {
  // Item 0 ("Alpha") is the device the package is for; "Beta" reports another product.
  const std::wstring alpha = L"sim:product=0xAABB0011,block1=1";
  const std::wstring beta = L"sim:product=0x12345678";
  // Beta is found first, but sorting puts Alpha at item 0. Item 1, selected below, is therefore
  // the device that the run must not take.
  TestDiscovery().devices = {{beta, L"Beta"}, {alpha, L"Alpha"}};
  ASSERT_NO_FATAL_FAILURE(Open());
  Select(1);

  const ScratchFolder temp{"velora-app-test"};
  // 3000 bytes for area 1 from address 0x2000, the range that is read back from the device at the
  // end.
  const PackageSection section = PatternSection(0x2000, 1, 3000);
  const std::wstring package = WriteFile(temp, L"alpha.bin", BuildPackage(DEMO_PRODUCT, {section}));
  ::SetDlgItemTextW(m_hDlg, IDC_FILE_PATH, package.c_str());

  BoxWatcher boxes(::GetCurrentThreadId(), Item(IDC_PROGRESS));
  ::SendMessageW(m_hDlg, WM_COMMAND, MAKEWPARAM(IDC_UPGRADE, BN_CLICKED),
                 reinterpret_cast<LPARAM>(Item(IDC_UPGRADE)));
  // This thread has handled no messages since the click, so the run cannot have delivered its
  // final event yet: the button has to be disabled.
  EXPECT_FALSE(UpgradeEnabled());
  // Both conditions are needed. The box is noted while it is still open, and the button coming
  // back shows that the dialog has left the running state.
  ASSERT_TRUE(PumpUntil([&] { return !boxes.Boxes().empty() && UpgradeEnabled(); }));

  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, L"upgrade ok");
  // Looked up by the upper-case path, the form in which the dialog's list holds its devices.
  const std::shared_ptr<sim::SimDevice> device = sim::FindDevice(discovery::UpperCasePath(alpha));
  ASSERT_NE(device, nullptr);
  // The box alone would not tell which device was written; Alpha's flash holding the section does.
  EXPECT_EQ(device->ReadFlash(1, section.address, static_cast<std::uint32_t>(section.data.size())),
            section.data);
  // The simulated device outlives the dialog. Other tests use the same path and should not meet
  // this run's flash.
  sim::ForgetAllDevices();
}

// Explorer's "Copy as path" puts double quotes around the path, and a copied line often
// brings spaces along: the run still gets the package.
TEST_F(MainDialogTest, PastedPathWithQuotesOrSpacesAroundFindsThePackage) {
  const std::wstring devicePath = L"sim:product=0xAABB0011,block1=1";
  TestDiscovery().devices = {{devicePath, L"Alpha"}};
  ASSERT_NO_FATAL_FAILURE(Open());
  const ScratchFolder temp{"velora-app-test"};
  const PackageSection section = PatternSection(0x2000, 1, 3000);
  const std::wstring package =
      WriteFile(temp, L"pasted.bin", BuildPackage(DEMO_PRODUCT, {section}));

  BoxWatcher boxes(::GetCurrentThreadId(), Item(IDC_PROGRESS));
  // In turn: quotes alone, leading spaces, a trailing space, and blanks with a tab outside the
  // quotes.
  for (const std::wstring& text :
       {L"\"" + package + L"\"", L"  " + package, package + L" ", L" \"" + package + L"\"\t"}) {
    SCOPED_TRACE(testing::PrintToString(text));
    sim::ForgetAllDevices();  // a fresh device: its flash shows what this run wrote
    // Without this the second round would count two boxes, the first round's among them.
    boxes.Clear();
    ::SetDlgItemTextW(m_hDlg, IDC_FILE_PATH, text.c_str());
    ::SendMessageW(m_hDlg, WM_COMMAND, MAKEWPARAM(IDC_UPGRADE, BN_CLICKED),
                   reinterpret_cast<LPARAM>(Item(IDC_UPGRADE)));
    ASSERT_TRUE(PumpUntil([&] { return !boxes.Boxes().empty() && UpgradeEnabled(); }));

    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, L"upgrade ok");
    const std::shared_ptr<sim::SimDevice> device =
        sim::FindDevice(discovery::UpperCasePath(devicePath));
    ASSERT_NE(device, nullptr);
    // As the device was forgotten at the start of the round, these bytes can only come from this
    // round's run.
    EXPECT_EQ(
        device->ReadFlash(1, section.address, static_cast<std::uint32_t>(section.data.size())),
        section.data);
  }
  sim::ForgetAllDevices();
}

TEST_F(MainDialogTest, FakeResultPostedDuringARunLeavesTheRunAlone) {
  // Slow enough to post into the middle of the run.
  const std::wstring path = L"sim:product=0xAABB0011,write_delay_us=50000";
  TestDiscovery().devices = {{path, L"Alpha"}};
  ASSERT_NO_FATAL_FAILURE(Open());
  const ScratchFolder temp{"velora-app-test"};
  // 64 KiB, with the delay of 50 ms (50000 µs) set in the path, so that the run outlasts both the
  // first progress and the 200 ms wait below. A much smaller section could be done before the fake
  // result is looked at.
  const PackageSection section = PatternSection(0x4000, 1, 64 * 1024);
  ::SetDlgItemTextW(m_hDlg, IDC_FILE_PATH,
                    WriteFile(temp, L"slow.bin", BuildPackage(DEMO_PRODUCT, {section})).c_str());

  BoxWatcher boxes(::GetCurrentThreadId(), Item(IDC_PROGRESS));
  ::SendMessageW(m_hDlg, WM_COMMAND, MAKEWPARAM(IDC_UPGRADE, BN_CLICKED),
                 reinterpret_cast<LPARAM>(Item(IDC_UPGRADE)));
  // A bar above 0 shows that the worker has begun to report, so the fake result really lands
  // inside a run.
  ASSERT_TRUE(PumpUntil([&] { return ::SendMessageW(Item(IDC_PROGRESS), PBM_GETPOS, 0, 0) > 0; }));

  // Another program's "upgrade ok" in the middle of the run.
  ::PostMessageW(m_hDlg, WM_UPGRADE_EVENT, UPGRADE_MSG_OK, 0);
  // Gives the posted message time to be dispatched and a wrong box time to open. The result is
  // false by design and not looked at.
  PumpUntil([] { return false; }, 200ms);
  EXPECT_TRUE(boxes.Boxes().empty());
  EXPECT_FALSE(UpgradeEnabled());

  // The real run goes on to its own end, and its single box is the only one noted.
  ASSERT_TRUE(PumpUntil([&] { return !boxes.Boxes().empty() && UpgradeEnabled(); }));
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, L"upgrade ok");
  const std::shared_ptr<sim::SimDevice> device = sim::FindDevice(discovery::UpperCasePath(path));
  ASSERT_NE(device, nullptr);
  // All 65536 bytes are compared, so a run cut short or disturbed by the fake result would show.
  EXPECT_EQ(device->ReadFlash(1, section.address, static_cast<std::uint32_t>(section.data.size())),
            section.data);
  sim::ForgetAllDevices();
}

TEST_F(MainDialogTest, WindowMenuEndsWithTheAboutItem) {
  ASSERT_NO_FATAL_FAILURE(Open());
  // FALSE asks for the window's own menu with the dialog's additions; TRUE would put the standard
  // menu back.
  const HMENU hMenu = ::GetSystemMenu(m_hDlg, FALSE);
  ASSERT_NE(hMenu, nullptr);
  const int count = ::GetMenuItemCount(hMenu);
  ASSERT_GE(count, 2);
  // Found by position, counted from the end, because the number of standard items before it is not
  // fixed here.
  EXPECT_EQ(::GetMenuItemID(hMenu, count - 1), static_cast<UINT>(IDM_ABOUTBOX));
  wchar_t text[64] = {};
  ::GetMenuStringW(hMenu, count - 1, text, 64, MF_BYPOSITION);
  // The "&" marks A as the item's access key and belongs to the stored text.
  EXPECT_STREQ(text, L"关于 Velora(&A)...");
  MENUITEMINFOW separator = {};
  separator.cbSize = sizeof(separator);
  // Asks for the item's type only. The TRUE in the call below makes `count - 2` a position and not
  // a command id.
  separator.fMask = MIIM_FTYPE;
  ASSERT_TRUE(::GetMenuItemInfoW(hMenu, count - 2, TRUE, &separator));
  EXPECT_TRUE(separator.fType & MFT_SEPARATOR);
}

TEST_F(MainDialogTest, WearsTheApplicationIcon) {
  ASSERT_NO_FATAL_FAILURE(Open());
  // LoadIcon returns a shared handle, the same one for repeated loads of one icon from a module.
  // That is why comparing handles is enough to identify the icon.
  const HICON hIcon = ::LoadIconW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME));
  ASSERT_NE(hIcon, nullptr);
  EXPECT_EQ(reinterpret_cast<HICON>(::SendMessageW(m_hDlg, WM_GETICON, ICON_BIG, 0)), hIcon);
  EXPECT_EQ(reinterpret_cast<HICON>(::SendMessageW(m_hDlg, WM_GETICON, ICON_SMALL, 0)), hIcon);
  EXPECT_EQ(reinterpret_cast<HICON>(::SendMessageW(m_hDlg, WM_QUERYDRAGICON, 0, 0)), hIcon);
}

TEST_F(MainDialogTest, PaintsThePanelAndTheInstructionLines) {
  ASSERT_NO_FATAL_FAILURE(Open());
  ::RedrawWindow(m_hDlg, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);

  // The frame control's rectangle comes in screen coordinates and is mapped to the dialog's client
  // area, where GetPixel on the dialog's DC counts.
  RECT panel;
  ::GetWindowRect(Item(IDC_PANEL_FRAME), &panel);
  ::MapWindowPoints(HWND_DESKTOP, m_hDlg, reinterpret_cast<POINT*>(&panel), 2);

  HDC hdc = ::GetDC(m_hDlg);
  // Taken 20 pixels in from the corner, clear of the outline. It also serves as the background
  // colour for the check left of the lines.
  const COLORREF fill = ::GetPixel(hdc, panel.left + 20, panel.top + 20);
  const COLORREF outline = ::GetPixel(hdc, (panel.left + panel.right) / 2, panel.top);
  // The teal lines: the first starts at (50, 160); nothing of them lies above it.
  auto tealIn = [&](int top, int bottom) {
    for (int y = top; y < bottom; ++y) {
      for (int x = 50; x < 250; ++x) {
        const COLORREF c = ::GetPixel(hdc, x, y);
        // Teal here means little red, with green and blue both above 60 and less than 40 apart.
        // (0, 128, 128) passes, the grey fill fails on its red of 240 and black on its green. The
        // wide limits also let in the blended shades at the edges of smoothed letters.
        if (GetRValue(c) < 100 && GetGValue(c) > 60 && GetBValue(c) > 60 &&
            std::abs(GetGValue(c) - GetBValue(c)) < 40) {
          return true;
        }
      }
    }
    return false;
  };
  const bool tealInFirstLine = tealIn(160, 172);
  // Begins 2 pixels below the panel's top edge to keep off the outline, and ends just above the
  // first line.
  const bool tealAboveLines = tealIn(panel.top + 2, 159);
  // Here any colour other than the fill counts, not just teal: the strip between the panel's left
  // outline and x = 50 has to be blank at the height of the first line.
  bool tealLeftOfLines = false;
  for (int y = 160; y < 172 && !tealLeftOfLines; ++y) {
    for (int x = panel.left + 2; x < 50; ++x) {
      const COLORREF c = ::GetPixel(hdc, x, y);
      if (c != fill) tealLeftOfLines = true;
    }
  }
  ::ReleaseDC(m_hDlg, hdc);

  EXPECT_EQ(fill, RGB(240, 240, 240));
  EXPECT_EQ(outline, RGB(200, 200, 200));
  EXPECT_TRUE(tealInFirstLine);
  EXPECT_FALSE(tealAboveLines);
  EXPECT_FALSE(tealLeftOfLines);
}

}  // namespace
}  // namespace velora::apptest
