// Velora.exe and VeloraDemo.exe driven end to end through their windows: each test starts
// the real program as its own process and works it as a person would.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "app/resource.h"
#include "tests/app/AppUnderTest.h"
#include "tests/app/PackageFile.h"

namespace velora::apptest {
namespace {

constexpr wchar_t DEMO_EXE[] = L"VeloraDemo.exe";
constexpr wchar_t VELORA_EXE[] = L"Velora.exe";
constexpr wchar_t ABOUT_CAPTION[] = L"关于 Velora";
constexpr wchar_t RUN_IN_PROGRESS[] =
    L"An upgrade is in progress. Please wait until it has finished.";
// PluggingRebuildsTheDeviceList compares this character for character with the path of the demo's
// list entry, so the case, the options and their order all count.
constexpr wchar_t DEMO_DEVICE_PATH[] =
    L"SIM:PRODUCT=0XAABB0011,ERASE_DELAY_US=2000,WRITE_DELAY_US=8000";
constexpr wchar_t DEMO_DEVICE_TEXT[] = L"Velora simulated bootloader";
constexpr int IDC_UI_CLOSE = 81;  // the skin's close button

// Long enough (a few seconds on the simulated device) to act while it runs.
constexpr std::uint32_t LONG_PACKAGE_BYTES = 1024 * 1024;
constexpr std::uint32_t SHORT_PACKAGE_BYTES = 256 * 1024;

// What the dialog showed between "UPGRADE" and the first message box.
struct RunObservation {
  std::vector<int> positions;  // every distinct progress position seen, in order
  // Set as soon as one poll finds the button enabled, and not cleared again.
  bool upgradeEnabledMeanwhile = false;
  // Stays empty when the program ended, or the wait ran out, before a box with text was seen.
  std::optional<MessageBoxWindow> box;
};

// Samples the dialog from outside until a message box shows its text or the process is gone. The
// result is only what the polls happened to catch, so callers can judge the order of the positions
// but cannot expect every step of the bar.
RunObservation ObserveRun(const AppUnderTest& app) {
  RunObservation seen;
  WaitFor([&] {
    std::vector<MessageBoxWindow> boxes = app.MessageBoxes();
    // A box whose text is still empty counts as not shown yet. The poll goes on, so the text
    // stored is the one a test can compare.
    if (!boxes.empty() && !boxes.front().text.empty()) {
      seen.box = boxes.front();
      return true;
    }
    const int position = app.ProgressPosition();
    // Repeats are dropped: polls reading 0, 0, 5, 5, 9 are stored as 0, 5, 9.
    if (seen.positions.empty() || seen.positions.back() != position)
      seen.positions.push_back(position);
    if (app.IsUpgradeEnabled()) seen.upgradeEnabledMeanwhile = true;
    // A program that has ended can show no box any more, so polling stops here. The box stays
    // empty and the caller's assertion on it fails.
    return !app.IsRunning();
  });
  return seen;
}

// Starts a run of the package and waits until the bar has moved.
void StartRunAndWaitForProgress(const AppUnderTest& app, const std::wstring& package) {
  app.SetPackagePath(package);
  app.ClickUpgrade();
  // A failed ASSERT in a helper leaves only the helper. That is why the tests call this one inside
  // ASSERT_NO_FATAL_FAILURE, which ends the test as well.
  ASSERT_TRUE(WaitFor([&] { return app.ProgressPosition() > 0; }))
      << "the run never reported progress";
  // Progress alone does not show that the run still goes on: a short one could already have its
  // result on the screen.
  ASSERT_TRUE(app.MessageBoxes().empty()) << "the run ended too soon to act while it runs";
}

class AppTest : public ::testing::Test {
 protected:
  // GoogleTest makes a fixture object for each test, so no test sees another's packages. As a
  // member it also outlives the locals of the test body: the AppUnderTest is destroyed before the
  // folder is.
  const ScratchFolder m_temp{"velora-app-test"};
};

// Follows one run from the click to the usable button, then repeats it in the same window to show
// that nothing of the first run is left in the way.
TEST_F(AppTest, SuccessfulUpgradeShowsProgressThenResult) {
  AppUnderTest app(DEMO_EXE);
  ASSERT_NE(app.Dialog(), nullptr);
  EXPECT_TRUE(app.IsUpgradeEnabled());
  EXPECT_EQ(app.ProgressPosition(), 0);

  const std::wstring package = WriteFile(m_temp, L"firmware.bin", DemoPackage(SHORT_PACKAGE_BYTES));
  app.SetPackagePath(package);
  EXPECT_EQ(app.PackagePath(), package);
  app.ClickUpgrade();
  // The click is posted: the run has begun once the button is disabled.
  ASSERT_TRUE(WaitFor([&] { return !app.IsUpgradeEnabled(); }));

  // Observing starts only now that the button is disabled. A poll made before the posted click was
  // handled would find it enabled and set upgradeEnabledMeanwhile without cause.
  RunObservation run = ObserveRun(app);
  ASSERT_TRUE(run.box.has_value());
  EXPECT_EQ(run.box->text, L"upgrade ok");
  EXPECT_FALSE(run.upgradeEnabledMeanwhile) << "\"UPGRADE\" was usable during the run";
  // The bar rises, and drops back to 0 just before the result is shown.
  std::vector<int> rising = run.positions;
  while (rising.size() > 1 && rising.back() == 0) rising.pop_back();
  // Only zeros at the end were removed: 0, 12, 60, 100, 0 becomes 0, 12, 60, 100 and passes, while
  // a fall in the middle, as in 0, 12, 0, 60, remains and fails.
  EXPECT_TRUE(std::is_sorted(rising.begin(), rising.end()))
      << ::testing::PrintToString(run.positions);
  // Both ends are excluded, so a bar that jumps straight from 0 to 100 fails here although it
  // passes the check of the order.
  EXPECT_TRUE(std::any_of(run.positions.begin(), run.positions.end(), [](int p) {
    return p > 0 && p < 100;
  })) << "no progress between 0 and 100 was seen";
  EXPECT_LE(run.positions.back(), 100);

  // While the result is shown the bar is already back at 0 and "UPGRADE" not yet usable.
  EXPECT_EQ(app.ProgressPosition(), 0);
  EXPECT_FALSE(app.IsUpgradeEnabled());
  ASSERT_TRUE(app.Dismiss(*run.box));
  // Waited for, not read once: the dialog runs in another process and enables the button some time
  // after the box has gone.
  EXPECT_TRUE(WaitFor([&] { return app.IsUpgradeEnabled(); }));

  // The same package again: the device takes a second run.
  app.ClickUpgrade();
  std::optional<MessageBoxWindow> again = app.WaitForMessageBox();
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->text, L"upgrade ok");
  ASSERT_TRUE(app.Dismiss(*again));
}

// The test parameters carry a kind instead of a path because they are set up outside any test,
// when the scratch folder of the fixture does not exist yet. PackagePath turns the kind into a
// path inside the running test.
enum class PackageKind { Valid, Missing, EmptyPath, OtherProduct, Malformed };

struct FailureCase {
  // Becomes the last part of the test's name, so it must be unique among the cases and hold only
  // characters GoogleTest accepts there.
  const char* name;
  const wchar_t* exe;
  PackageKind package;
  // Compared with the whole text of the box, punctuation included.
  const wchar_t* expected;
  bool deviceListed;  // "UPGRADE" is usable again after the result only with a device listed
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test beside the one AppTest already has.
class FailureTest : public AppTest, public ::testing::WithParamInterface<FailureCase> {
 protected:
  // Writes a file only for the kinds that need one. Missing names a file in the scratch folder
  // that nobody creates, so the folder exists and just the file is absent.
  std::wstring PackagePath(PackageKind kind) {
    switch (kind) {
      case PackageKind::Valid: return WriteFile(m_temp, L"valid.bin", DemoPackage(64 * 1024));
      case PackageKind::Missing: return (m_temp / L"missing.bin").wstring();
      case PackageKind::EmptyPath: return L"";
      case PackageKind::OtherProduct:
        // Built like the valid package but for product 0x12345678, while the path of the demo's
        // device names 0xAABB0011: the product is what sets it apart from the valid one.
        return WriteFile(m_temp, L"other.bin", DemoPackage(64 * 1024, 0x12345678));
      case PackageKind::Malformed:
        // Six characters of plain text in place of a package.
        return WriteFile(m_temp, L"bad.bin", {'n', 'o', 't', ' ', 'f', 'w'});
    }
    // Reached only by a value outside the enumeration, since every kind returns from the switch.
    return L"";
  }
};

TEST_P(FailureTest, ShowsTheFailureAndBecomesUsableAgain) {
  const FailureCase& param = GetParam();
  AppUnderTest app(param.exe);
  ASSERT_NE(app.Dialog(), nullptr);
  app.SetPackagePath(PackagePath(param.package));

  if (app.IsUpgradeEnabled()) {
    app.ClickUpgrade();
  } else {
    // Velora.exe under Wine lists no device, so its button is disabled: deliver the command
    // the button would send.
    ::PostMessageW(app.Dialog(), WM_COMMAND, MAKEWPARAM(IDC_UPGRADE, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(app.Dialog(), IDC_UPGRADE)));
  }

  std::optional<MessageBoxWindow> box = app.WaitForMessageBox();
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(box->text, param.expected);
  // A failed run leaves the same state as a successful one while its result is open: the bar at 0
  // and the button disabled. Both are read before the box is dismissed, because dismissing it may
  // enable the button.
  EXPECT_EQ(app.ProgressPosition(), 0);
  EXPECT_FALSE(app.IsUpgradeEnabled());
  ASSERT_TRUE(app.Dismiss(*box));
  if (param.deviceListed) {
    EXPECT_TRUE(WaitFor([&] { return app.IsUpgradeEnabled(); }));
  } else {
    // That something does not happen cannot be waited for. The pause gives a button enabled by
    // mistake the time to show it.
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(app.IsUpgradeEnabled());
  }
}

// The four demo cases have a device listed and vary only the package, so they share one text. The
// last case turns this round: its package is valid and no device is listed, so the message must be
// the one about the device.
INSTANTIATE_TEST_SUITE_P(
    Runs, FailureTest,
    ::testing::Values(
        FailureCase{"MissingPackage", DEMO_EXE, PackageKind::Missing, L"open file fail!", true},
        FailureCase{"EmptyPathBox", DEMO_EXE, PackageKind::EmptyPath, L"open file fail!", true},
        FailureCase{"PackageForAnotherProduct", DEMO_EXE, PackageKind::OtherProduct,
                    L"open file fail!", true},
        FailureCase{"MalformedPackage", DEMO_EXE, PackageKind::Malformed, L"open file fail!", true},
        FailureCase{"NoDeviceListed", VELORA_EXE, PackageKind::Valid, L"open device fail!", false}),
    [](const ::testing::TestParamInfo<FailureCase>& testInfo) {
      // The first case, for example, is listed as
      // Runs/FailureTest.ShowsTheFailureAndBecomesUsableAgain/MissingPackage.
      return std::string(testInfo.param.name);
    });

// The platform's file-open dialog as Wine shows it: the file name box and the two buttons.
constexpr int FILE_NAME_BOX = 1152;
constexpr wchar_t OPEN_CAPTION[] = L"Open";

// Opens the file dialog twice in one program: the first pass chooses a file, and the path it
// leaves in the box is what the cancelled second pass must not change.
TEST_F(AppTest, SelectFileFillsThePathBoxAndCancelKeepsIt) {
  AppUnderTest app(DEMO_EXE);
  ASSERT_NE(app.Dialog(), nullptr);
  const std::wstring package = WriteFile(m_temp, L"chosen.bin", DemoPackage(64 * 1024));

  Click(::GetDlgItem(app.Dialog(), IDC_SELECT_FILE));
  // #32770 is the window class of every standard Windows dialog, the main dialog and message boxes
  // included, so the caption has to tell this one apart.
  HWND hOpen = app.WaitForWindow(L"#32770", OPEN_CAPTION);
  ASSERT_NE(hOpen, nullptr);
  EXPECT_EQ(WindowText(::GetDlgItem(hOpen, FILE_NAME_BOX)), L"*.bin");
  ::SendMessageW(::GetDlgItem(hOpen, FILE_NAME_BOX), WM_SETTEXT, 0,
                 reinterpret_cast<LPARAM>(package.c_str()));
  Click(::GetDlgItem(hOpen, IDOK));
  ASSERT_TRUE(app.WaitUntilGone(hOpen));
  // Case is ignored because Windows file names do not depend on it and the dialog may hand the
  // path back in another case. The wait allows for the box being filled only after the file dialog
  // has gone.
  EXPECT_TRUE(WaitFor([&] { return _wcsicmp(app.PackagePath().c_str(), package.c_str()) == 0; }))
      << ::testing::PrintToString(app.PackagePath());

  Click(::GetDlgItem(app.Dialog(), IDC_SELECT_FILE));
  hOpen = app.WaitForWindow(L"#32770", OPEN_CAPTION);
  ASSERT_NE(hOpen, nullptr);
  Click(::GetDlgItem(hOpen, IDCANCEL));
  ASSERT_TRUE(app.WaitUntilGone(hOpen));
  // Still the path of the first pass: neither emptied nor replaced by the pattern.
  EXPECT_EQ(_wcsicmp(app.PackagePath().c_str(), package.c_str()), 0);
}

TEST_F(AppTest, FileDialogOpensDuringRunWhileProgressGoesOn) {
  AppUnderTest app(DEMO_EXE);
  ASSERT_NE(app.Dialog(), nullptr);
  ASSERT_NO_FATAL_FAILURE(StartRunAndWaitForProgress(
      app, WriteFile(m_temp, L"firmware.bin", DemoPackage(LONG_PACKAGE_BYTES))));

  Click(::GetDlgItem(app.Dialog(), IDC_SELECT_FILE));
  const HWND hOpen = app.WaitForWindow(L"#32770", OPEN_CAPTION);
  ASSERT_NE(hOpen, nullptr);
  // The run's events are handled inside the file dialog's own loop.
  const int position = app.ProgressPosition();
  // Either sign will do. The run may reach its result before the bar is seen to rise again, and a
  // box shows just as well that its events are still handled.
  EXPECT_TRUE(
      WaitFor([&] { return app.ProgressPosition() > position || !app.MessageBoxes().empty(); }));
  EXPECT_FALSE(app.IsUpgradeEnabled());
  Click(::GetDlgItem(hOpen, IDCANCEL));
  ASSERT_TRUE(app.WaitUntilGone(hOpen));

  // The limit is 60 seconds because most of the 1 MiB package may still have to be written when
  // the file dialog closes.
  std::optional<MessageBoxWindow> box = app.WaitForMessageBox(L"upgrade ok", 60s);
  ASSERT_TRUE(box.has_value());
  ASSERT_TRUE(app.Dismiss(*box));
  EXPECT_TRUE(WaitFor([&] { return app.IsUpgradeEnabled(); }));
}

TEST_F(AppTest, PathTooLongForTheContextIsRefusedWithoutARun) {
  AppUnderTest app(DEMO_EXE);
  ASSERT_NE(app.Dialog(), nullptr);
  // A context holds 259 characters of a path.
  app.SetPackagePath(L"C:\\" + std::wstring(300, L'x') + L".bin");
  // The path just set has 3 + 300 + 4 = 307 characters, well over the limit.
  app.ClickUpgrade();
  std::optional<MessageBoxWindow> box = app.WaitForMessageBox();
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(box->text, L"upgrade fail!");
  // Unlike after a run that failed, the button is enabled while the box is still open: no run
  // began, so nothing disabled it.
  EXPECT_TRUE(app.IsUpgradeEnabled());
  ASSERT_TRUE(app.Dismiss(*box));
  EXPECT_TRUE(app.IsUpgradeEnabled());
  // No run was started: nothing else comes.
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(app.MessageBoxes().empty());
}

TEST_F(AppTest, VeloraWithoutDriverListsNothing) {
  AppUnderTest app(VELORA_EXE);
  ASSERT_NE(app.Dialog(), nullptr);
  EXPECT_EQ(app.DeviceCount(), 0);
  // CB_ERR is what a combo box answers when no entry is selected.
  EXPECT_EQ(app.SelectedDevice(), CB_ERR);
  EXPECT_FALSE(app.IsUpgradeEnabled());
}

// Takes the demo's device out and puts it back through commands of the window menu, checking the
// list, the selection and the button after each change, and ends with a run on the device that
// came back.
TEST_F(AppTest, PluggingRebuildsTheDeviceList) {
  AppUnderTest app(DEMO_EXE);
  ASSERT_NE(app.Dialog(), nullptr);
  ASSERT_EQ(app.DeviceCount(), 1);
  EXPECT_EQ(app.DeviceText(0), DEMO_DEVICE_TEXT);
  EXPECT_EQ(app.DevicePath(0), DEMO_DEVICE_PATH);
  EXPECT_EQ(app.SelectedDevice(), 0);
  EXPECT_TRUE(app.IsUpgradeEnabled());

  app.SystemCommand(IDM_DEMO_UNPLUG);
  ASSERT_TRUE(WaitFor([&] { return app.DeviceCount() == 0; }));
  EXPECT_EQ(app.SelectedDevice(), CB_ERR);
  EXPECT_FALSE(app.IsUpgradeEnabled());

  // Unplugging what is already out changes nothing.
  app.SystemCommand(IDM_DEMO_UNPLUG);
  app.SystemCommand(IDM_DEMO_PLUG_IN);
  // One plug-in is enough after two unplugs, and the list then holds exactly one entry, so
  // removals are not counted up.
  ASSERT_TRUE(WaitFor([&] { return app.DeviceCount() == 1; }));
  EXPECT_EQ(app.DevicePath(0), DEMO_DEVICE_PATH);
  // Nothing in the test picks an entry: the dialog selects the returned device by itself, and the
  // button depends on that.
  EXPECT_EQ(app.SelectedDevice(), 0);
  EXPECT_TRUE(app.IsUpgradeEnabled());

  // The device plugged in again takes an upgrade.
  app.SetPackagePath(WriteFile(m_temp, L"firmware.bin", DemoPackage(64 * 1024)));
  app.ClickUpgrade();
  std::optional<MessageBoxWindow> box = app.WaitForMessageBox();
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(box->text, L"upgrade ok");
  ASSERT_TRUE(app.Dismiss(*box));
}

TEST_F(AppTest, UnplugDuringRunFailsItAndUpgradeWaitsForADevice) {
  AppUnderTest app(DEMO_EXE);
  ASSERT_NE(app.Dialog(), nullptr);
  ASSERT_NO_FATAL_FAILURE(StartRunAndWaitForProgress(
      app, WriteFile(m_temp, L"firmware.bin", DemoPackage(LONG_PACKAGE_BYTES))));

  app.SystemCommand(IDM_DEMO_UNPLUG);
  std::optional<MessageBoxWindow> box = app.WaitForMessageBox();
  ASSERT_TRUE(box.has_value());
  // The text depends on the step the run had reached when the device went, which the test does not
  // control, so both are accepted.
  EXPECT_TRUE(box->text == L"erase flash fail!" || box->text == L"write flash fail!")
      << ::testing::PrintToString(box->text);
  // The list is already empty while the result is open: it does not wait for the box to be
  // dismissed.
  EXPECT_EQ(app.DeviceCount(), 0);
  EXPECT_FALSE(app.IsUpgradeEnabled());
  ASSERT_TRUE(app.Dismiss(*box));

  // With the list empty there is nothing to upgrade: "UPGRADE" stays disabled until the
  // device is back.
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(app.IsUpgradeEnabled());
  app.SystemCommand(IDM_DEMO_PLUG_IN);
  ASSERT_TRUE(WaitFor([&] { return app.IsUpgradeEnabled(); }));
  app.ClickUpgrade();
  std::optional<MessageBoxWindow> again = app.WaitForMessageBox();
  ASSERT_TRUE(again.has_value());
  // The path box was not filled again: the package set for the failed run is still there, and the
  // returned device takes it from the start.
  EXPECT_EQ(again->text, L"upgrade ok");
  ASSERT_TRUE(app.Dismiss(*again));
}

// What the dialog answers when Windows asks whether the session may end (log-off).
std::optional<LRESULT> QueryEndSession(const AppUnderTest& app) {
  DWORD_PTR answer = 0;
  // The call waits for the dialog's answer, at most 5 seconds and less if its thread hangs. A call
  // that fails gives no value, which keeps a dialog that did not answer apart from one that
  // answered FALSE, also 0.
  if (!::SendMessageTimeoutW(app.Dialog(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF,
                             SMTO_ABORTIFHUNG, 5000, &answer))
    return std::nullopt;
  return static_cast<LRESULT>(answer);
}

// Asks about the session end three times: idle, during the run and with the result open. Only the
// middle answer may be FALSE.
TEST_F(AppTest, RunRefusesTheSessionEndAndIgnoresAResultPostedByAnotherProgram) {
  AppUnderTest app(DEMO_EXE);
  ASSERT_NE(app.Dialog(), nullptr);
  EXPECT_EQ(QueryEndSession(app), std::optional<LRESULT>(TRUE));
  ASSERT_NO_FATAL_FAILURE(StartRunAndWaitForProgress(
      app, WriteFile(m_temp, L"firmware.bin", DemoPackage(LONG_PACKAGE_BYTES))));
  EXPECT_EQ(QueryEndSession(app), std::optional<LRESULT>(FALSE));

  constexpr UINT WM_UPGRADE_EVENT = WM_USER + 1;
  ::PostMessageW(app.Dialog(), WM_UPGRADE_EVENT, 256 /* UPGRADE_MSG_OK */, 0);
  // Taken for the run's own result, the posted message would bring up a box or enable the button.
  // The pause leaves time for that before both are checked.
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(app.MessageBoxes().empty());
  EXPECT_FALSE(app.IsUpgradeEnabled());

  // The run itself goes on to its own result; once it has come the session may end.
  std::optional<MessageBoxWindow> box = app.WaitForMessageBox(L"upgrade ok", 60s);
  ASSERT_TRUE(box.has_value());
  // The box is still open here, and yet the answer is TRUE. An ordinary request to close is
  // refused at this same point, as ClosingDuringRunIsRefusedUntilTheResultIsHandled shows.
  EXPECT_EQ(QueryEndSession(app), std::optional<LRESULT>(TRUE));
  ASSERT_TRUE(app.Dismiss(*box));
  EXPECT_TRUE(WaitFor([&] { return app.IsUpgradeEnabled(); }));
}

TEST_F(AppTest, ListRebuiltDuringRunKeepsUpgradeDisabled) {
  AppUnderTest app(DEMO_EXE);
  ASSERT_NE(app.Dialog(), nullptr);
  ASSERT_NO_FATAL_FAILURE(StartRunAndWaitForProgress(
      app, WriteFile(m_temp, L"firmware.bin", DemoPackage(LONG_PACKAGE_BYTES))));

  app.SystemCommand(IDM_DEMO_UNPLUG);
  std::optional<MessageBoxWindow> box = app.WaitForMessageBox();
  // The box is left open on purpose, as the device has to come back before the result is
  // dismissed.
  ASSERT_TRUE(box.has_value());

  // Plugged in again while the result is still open: listed, but not yet usable.
  app.SystemCommand(IDM_DEMO_PLUG_IN);
  ASSERT_TRUE(WaitFor([&] { return app.DeviceCount() == 1; }));
  // The device is listed and selected, so the open result is what keeps the button disabled.
  EXPECT_EQ(app.SelectedDevice(), 0);
  EXPECT_FALSE(app.IsUpgradeEnabled());

  ASSERT_TRUE(app.Dismiss(*box));
  // Dismissing the result is enough: the device came back earlier and no further plug-in follows.
  EXPECT_TRUE(WaitFor([&] { return app.IsUpgradeEnabled(); }));
}

// Ways to ask the main dialog to close.
enum class CloseBy { CloseMessage, WindowMenuClose, EscapeKey, SkinCloseButton };

// Serves both as the trace of a failure inside the loop over all ways and as the test name in
// IdleCloseTest.
std::string CloseByName(CloseBy how) {
  switch (how) {
    case CloseBy::CloseMessage: return "CloseMessage";
    case CloseBy::WindowMenuClose: return "WindowMenuClose";
    case CloseBy::EscapeKey: return "EscapeKey";
    case CloseBy::SkinCloseButton: return "SkinCloseButton";
  }
  return "Unknown";
}

// Only makes the request and does not check what comes of it. The same four ways must be refused
// during a run and must end an idle program, so each caller waits for the box or the exit it
// expects.
void AskToClose(const AppUnderTest& app, CloseBy how) {
  switch (how) {
    // Posted, not sent: a refusal opens a message box, and a sent message would not return until
    // someone dismissed that box, which is the caller's next step.
    case CloseBy::CloseMessage: ::PostMessageW(app.Dialog(), WM_CLOSE, 0, 0); break;
    case CloseBy::WindowMenuClose: app.SystemCommand(SC_CLOSE); break;
    case CloseBy::EscapeKey: PressKey(app.Dialog(), VK_ESCAPE); break;
    case CloseBy::SkinCloseButton: Click(::GetDlgItem(app.Dialog(), IDC_UI_CLOSE)); break;
  }
}

TEST_F(AppTest, ClosingDuringRunIsRefusedUntilTheResultIsHandled) {
  AppUnderTest app(DEMO_EXE);
  ASSERT_NE(app.Dialog(), nullptr);
  // Long enough (about a minute) that every attempt below falls into the run.
  ASSERT_NO_FATAL_FAILURE(StartRunAndWaitForProgress(
      app, WriteFile(m_temp, L"firmware.bin", DemoPackage(2 * LONG_PACKAGE_BYTES))));

  for (CloseBy how : {CloseBy::CloseMessage, CloseBy::WindowMenuClose, CloseBy::EscapeKey,
                      CloseBy::SkinCloseButton}) {
    SCOPED_TRACE(CloseByName(how));
    AskToClose(app, how);
    // Found by its text, so the result of a run that ended too early is not mistaken for the
    // refusal. Each one is dismissed before the next way is tried.
    std::optional<MessageBoxWindow> refusal = app.WaitForMessageBox(RUN_IN_PROGRESS);
    ASSERT_TRUE(refusal.has_value());
    ASSERT_TRUE(app.Dismiss(*refusal));
    EXPECT_TRUE(::IsWindowVisible(app.Dialog()));
    // A message box disables its owner while it is open. The next attempt has to find the dialog
    // enabled again, or its key or click could be lost.
    ASSERT_TRUE(WaitFor([&] { return ::IsWindowEnabled(app.Dialog()) != FALSE; }));
  }
  ASSERT_TRUE(app.MessageBoxes().empty()) << "the run ended before every close was tried";

  // End the run early; while its result is open the worker still waits for it, so closing
  // is still refused.
  app.SystemCommand(IDM_DEMO_UNPLUG);
  std::optional<MessageBoxWindow> result = app.WaitForMessageBox();
  ASSERT_TRUE(result.has_value());
  AskToClose(app, CloseBy::CloseMessage);
  // Two boxes are open now, the result and this refusal, so it is again looked for by its text.
  std::optional<MessageBoxWindow> refusal = app.WaitForMessageBox(RUN_IN_PROGRESS);
  ASSERT_TRUE(refusal.has_value());
  ASSERT_TRUE(app.Dismiss(*refusal));
  // The refusal, opened last, was dismissed first. With the result gone too, the run is handled
  // and the next request has to succeed.
  ASSERT_TRUE(app.Dismiss(*result));

  AskToClose(app, CloseBy::CloseMessage);
  EXPECT_EQ(app.WaitForExit(), std::optional<DWORD>(0));
}

// Needs no package and so no scratch folder, which is why it does not build on AppTest.
class IdleCloseTest : public ::testing::TestWithParam<CloseBy> {};

TEST_P(IdleCloseTest, EndsTheProgram) {
  AppUnderTest app(DEMO_EXE);
  ASSERT_NE(app.Dialog(), nullptr);
  AskToClose(app, GetParam());
  // Requires exit code 0, so a program that crashes while closing does not pass for one that
  // closed.
  EXPECT_EQ(app.WaitForExit(), std::optional<DWORD>(0));
}

INSTANTIATE_TEST_SUITE_P(Ways, IdleCloseTest,
                         ::testing::Values(CloseBy::CloseMessage, CloseBy::WindowMenuClose,
                                           CloseBy::EscapeKey, CloseBy::SkinCloseButton),
                         [](const ::testing::TestParamInfo<CloseBy>& testInfo) {
                           return CloseByName(testInfo.param);
                         });

// Ways Enter reaches the main dialog: typed in the path box, which the dialog manager turns
// into the command IDOK (the dialog has no OK button), or that command itself.
enum class EnterBy { KeyInPathBox, OkCommand };

// The thread's window with the keyboard focus.
HWND FocusOf(HWND hWnd) {
  GUITHREADINFO info{};
  // Windows rejects the structure unless its size is filled in first.
  info.cbSize = sizeof(info);
  // GetFocus knows only the windows of the calling thread's own message queue, while this one
  // belongs to another process. A failed query gives no window, which the polling caller reads as
  // not focused yet.
  if (!::GetGUIThreadInfo(::GetWindowThreadProcessId(hWnd, nullptr), &info)) return nullptr;
  return info.hwndFocus;
}

class EnterTest : public AppTest, public ::testing::WithParamInterface<EnterBy> {};

// A path pasted, Enter pressed out of habit: the program stays, and "UPGRADE" then flashes
// the package (the click, posted after the key, is handled only by a dialog still open).
TEST_P(EnterTest, KeepsTheWindowOpen) {
  AppUnderTest app(DEMO_EXE);
  ASSERT_NE(app.Dialog(), nullptr);
  app.SetPackagePath(WriteFile(m_temp, L"firmware.bin", DemoPackage(16 * 1024)));
  const HWND hPath = ::GetDlgItem(app.Dialog(), IDC_FILE_PATH);
  if (GetParam() == EnterBy::KeyInPathBox) {
    ::PostMessageW(hPath, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
    ::PostMessageW(hPath, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
    // The click was only posted, so the focus moves some time later. Enter pressed before that
    // would not be typed in the path box, and the case would not test what its name says.
    ASSERT_TRUE(WaitFor([&] { return FocusOf(app.Dialog()) == hPath; }));
    PressKey(hPath, VK_RETURN);
  } else {
    ::PostMessageW(app.Dialog(), WM_COMMAND, IDOK, 0);
  }
  app.ClickUpgrade();

  const std::optional<MessageBoxWindow> box = app.WaitForMessageBox();
  ASSERT_TRUE(box.has_value()) << "the program ended";
  EXPECT_EQ(box->text, L"upgrade ok");
  ASSERT_TRUE(app.Dismiss(*box));
  EXPECT_TRUE(app.IsRunning());
  EXPECT_TRUE(::IsWindowVisible(app.Dialog()));
}

INSTANTIATE_TEST_SUITE_P(Ways, EnterTest,
                         ::testing::Values(EnterBy::KeyInPathBox, EnterBy::OkCommand),
                         [](const ::testing::TestParamInfo<EnterBy>& testInfo) {
                           return testInfo.param == EnterBy::KeyInPathBox ? "KeyInPathBox"
                                                                          : "OkCommand";
                         });

// Halves are cut to whole pixels: edges at 0 and 5 give 2. The tests therefore allow a difference
// of 1.
POINT CenterOf(const RECT& rect) {
  return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

TEST(AppPlacementTest, MainDialogCentredOnTheScreenAndAboutBoxOverIt) {
  AppUnderTest app(VELORA_EXE);
  ASSERT_NE(app.Dialog(), nullptr);
  MONITORINFO monitor = {};
  monitor.cbSize = sizeof(monitor);
  ASSERT_TRUE(
      ::GetMonitorInfoW(::MonitorFromWindow(app.Dialog(), MONITOR_DEFAULTTOPRIMARY), &monitor));
  RECT rcMain;
  ::GetWindowRect(app.Dialog(), &rcMain);
  // Compared with the work area, which leaves out the taskbar. A dialog 401 wide in an area 1024
  // wide could lie from 311 to 712: its centre is 511 against 512, within the allowance.
  EXPECT_NEAR(CenterOf(rcMain).x, CenterOf(monitor.rcWork).x, 1);
  EXPECT_NEAR(CenterOf(rcMain).y, CenterOf(monitor.rcWork).y, 1);

  app.SystemCommand(IDM_ABOUTBOX);
  const HWND hAbout = app.WaitForWindow(L"#32770", ABOUT_CAPTION);
  ASSERT_NE(hAbout, nullptr);
  RECT rcAbout;
  ::GetWindowRect(hAbout, &rcAbout);
  EXPECT_NEAR(CenterOf(rcAbout).x, CenterOf(rcMain).x, 1);
  EXPECT_NEAR(CenterOf(rcAbout).y, CenterOf(rcMain).y, 1);
  Click(::GetDlgItem(hAbout, IDOK));
  EXPECT_TRUE(app.WaitUntilGone(hAbout));
}

enum class AboutCloseBy { OkButton, EnterKey, EscapeKey, SkinCloseButton };

class AboutBoxTest : public ::testing::TestWithParam<AboutCloseBy> {};

// The box is opened and checked in the same way each time, and only the way of closing it comes
// from the parameter.
TEST_P(AboutBoxTest, OpensModallyFromTheWindowMenuAndCloses) {
  AppUnderTest app(VELORA_EXE);
  ASSERT_NE(app.Dialog(), nullptr);
  app.SystemCommand(IDM_ABOUTBOX);
  const HWND hAbout = app.WaitForWindow(L"#32770", ABOUT_CAPTION);
  ASSERT_NE(hAbout, nullptr);
  // Windows disables the owner of a modal dialog for as long as it is open, so the state of the
  // main dialog tells whether the box is modal.
  EXPECT_FALSE(::IsWindowEnabled(app.Dialog())) << "the About box is not modal";
  EXPECT_EQ(WindowText(::GetDlgItem(hAbout, IDOK)), L"确定");

  switch (GetParam()) {
    case AboutCloseBy::OkButton: Click(::GetDlgItem(hAbout, IDOK)); break;
    case AboutCloseBy::EnterKey: PressKey(hAbout, VK_RETURN); break;
    // Sent to the About box itself: in the main dialog the same key asks the whole program to
    // close.
    case AboutCloseBy::EscapeKey: PressKey(hAbout, VK_ESCAPE); break;
    case AboutCloseBy::SkinCloseButton: Click(::GetDlgItem(hAbout, IDC_UI_CLOSE)); break;
  }
  EXPECT_TRUE(app.WaitUntilGone(hAbout));
  // Without this the main dialog could stay on the screen and take no input after the box has
  // gone.
  EXPECT_TRUE(WaitFor([&] { return ::IsWindowEnabled(app.Dialog()) != FALSE; }));
  // Closing the box must end only the box, also by Escape and the skin's close button, which end
  // the program when used on the main dialog.
  EXPECT_TRUE(app.IsRunning());
}

INSTANTIATE_TEST_SUITE_P(Ways, AboutBoxTest,
                         ::testing::Values(AboutCloseBy::OkButton, AboutCloseBy::EnterKey,
                                           AboutCloseBy::EscapeKey, AboutCloseBy::SkinCloseButton),
                         [](const ::testing::TestParamInfo<AboutCloseBy>& testInfo) -> std::string {
                           switch (testInfo.param) {
                             case AboutCloseBy::OkButton: return "OkButton";
                             case AboutCloseBy::EnterKey: return "EnterKey";
                             case AboutCloseBy::EscapeKey: return "EscapeKey";
                             case AboutCloseBy::SkinCloseButton: return "SkinCloseButton";
                           }
                           return "Unknown";
                         });

}  // namespace
}  // namespace velora::apptest
