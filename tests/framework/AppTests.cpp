// The application object's start-up, message boxes and the file dialog, driven by timers
// that answer the modal windows.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "framework/Framework.h"
#include "tests/framework/FrameworkTestIds.h"
#include "tests/framework/TestPng.h"
#include "tests/framework/TestSupport.h"

namespace {

// Exercises the application object, message boxes and file dialogs without a person at the screen.
// A probe application counts its start-up calls and can ask for the message loop, with a quit
// message already queued so that the loop ends. For modal windows, a timer is armed before the
// blocking call; the window's own message loop then runs the timer callback, which records the
// caption and text and posts the answer. These records are static and shared, so each use arms
// them afresh.
class CProbeApp : public CWinApp {
public:
    using CWinApp::CWinApp;
    BOOL m_bInitResult = FALSE;
    int m_nInitCalls = 0;
    BOOL InitInstance() override
    {
        ++m_nInitCalls;
        CWinApp::InitInstance();
        // Posted only when the loop will run to take it out of the queue; otherwise the quit
        // message would be left for a later test's modal window.
        if (m_bInitResult)
            ::PostQuitMessage(3);
        return m_bInitResult;
    }
};

TEST(AppTest, WinMainRunsInitInstanceAndEndsWithoutALoop)
{
    {
        CProbeApp app;
        EXPECT_EQ(AfxGetApp(), &app);
        EXPECT_EQ(AfxWinMain(::GetModuleHandleW(nullptr), nullptr, nullptr, SW_SHOW), 0);
        EXPECT_EQ(app.m_nInitCalls, 1);
        EXPECT_EQ(app.m_strAppName, L"framework_tests"); // the executable's name
        EXPECT_EQ(AfxGetInstanceHandle(), ::GetModuleHandleW(nullptr));
    }
    // The application registers itself on construction and withdraws on destruction, which is why
    // the object above has its own scope.
    EXPECT_EQ(AfxGetApp(), nullptr);
}

TEST(AppTest, WinMainRunsTheMessageLoopWhenInitInstanceAsksForIt)
{
    CProbeApp app(L"Named");
    app.m_bInitResult = TRUE;
    EXPECT_EQ(AfxWinMain(::GetModuleHandleW(nullptr), nullptr, nullptr, SW_SHOW),
              3); // WM_QUIT's code
    EXPECT_EQ(app.m_strAppName, L"Named");
}

// Finds the thread's modal window (message box or file dialog) and answers it.
struct Answer {
    // Static because a timer callback receives no user pointer.
    static inline std::wstring caption;
    static inline std::wstring text;
    static inline WPARAM command = IDOK;
    static inline int tries = 0;

    static BOOL CALLBACK FindDialog(HWND hWnd, LPARAM lParam)
    {
        wchar_t className[64] = {};
        ::GetClassNameW(hWnd, className, 64);
        // #32770 is the window class of system dialogs. One that is not yet visible is passed over
        // and found on a later tick.
        if (std::wstring(className) == L"#32770" && ::IsWindowVisible(hWnd)) {
            *reinterpret_cast<HWND*>(lParam) = hWnd;
            return FALSE;
        }
        return TRUE;
    }
    static BOOL CALLBACK CollectText(HWND hWnd, LPARAM)
    {
        wchar_t buffer[256] = {};
        ::GetWindowTextW(hWnd, buffer, 256);
        // Keeps only the texts the tests expect, so that button labels do not overwrite the
        // message.
        if (std::wstring(buffer).find(L"Velora") != std::wstring::npos ||
            std::wstring(buffer) == L"hello")
            text = buffer;
        return TRUE;
    }
    static void CALLBACK OnTimer(HWND, UINT, UINT_PTR id, DWORD)
    {
        HWND hWndDialog = nullptr;
        ::EnumThreadWindows(::GetCurrentThreadId(), FindDialog,
                            reinterpret_cast<LPARAM>(&hWndDialog));
        // Ticks come every 100 ms, so the search gives up after 100 of them, about ten seconds.
        if (!hWndDialog && ++tries < 100)
            return;
        ::KillTimer(nullptr, id);
        if (!hWndDialog)
            return;
        wchar_t buffer[256] = {};
        ::GetWindowTextW(hWndDialog, buffer, 256);
        caption = buffer;
        ::EnumChildWindows(hWndDialog, CollectText, 0);
        ::PostMessageW(hWndDialog, WM_COMMAND, command, 0);
    }
    static void Arm(WPARAM answer)
    {
        // Clears the previous answer, so that a stale caption cannot pass for a new window.
        caption.clear();
        text.clear();
        command = answer;
        tries = 0;
        ::SetTimer(nullptr, 0, 100, OnTimer);
    }
};

TEST(MessageBoxTest, AfxMessageBoxUsesTheApplicationNameAsCaption)
{
    CProbeApp app(L"Upgrade");
    // Has to come before the message box, which blocks until it is answered.
    Answer::Arm(IDOK);
    EXPECT_EQ(AfxMessageBox(L"hello"), IDOK);
    EXPECT_EQ(Answer::caption, L"Upgrade");
    EXPECT_EQ(Answer::text, L"hello");

    Answer::Arm(IDOK);
    EXPECT_EQ(AfxMessageBox(IDS_TEST_CHINESE), IDOK); // text from the string table
    EXPECT_EQ(Answer::text, L"\u5173\u4E8E Velora(&A)...");
}

TEST(FileDialogTest, CancelLeavesNoPath)
{
    CFileDialog dialog(TRUE, L"bin", L"*.bin", OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST,
                       L"Files (*.bin)|*.bin|All Files (*.*)|*.*||");
    Answer::Arm(IDCANCEL);
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_TRUE(dialog.GetPathName().empty());
    // A cancelled result alone could also mean that the dialog failed to open; the recorded
    // caption rules that out.
    EXPECT_FALSE(Answer::caption.empty()) << "no dialog appeared";
}

TEST(FileDialogTest, OkReturnsTheChosenFilesFullPath)
{
    testsupport::ScratchDir dir;
    const std::wstring file = dir.path() + L"image.bin";
    // The dialog accepts only existing files, so one is created first; its image content plays no
    // part.
    ASSERT_TRUE(testpng::WriteSolid(file, 1, 1, testpng::Rgba{0, 0, 0, 0}));
    CFileDialog dialog(TRUE, L"bin", file.c_str(), OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST,
                       L"Files (*.bin)|*.bin|All Files (*.*)|*.*||");
    Answer::Arm(IDOK);
    ASSERT_EQ(dialog.DoModal(), IDOK);
    // Compared without regard to case, as Windows file names are.
    EXPECT_EQ(::lstrcmpiW(dialog.GetPathName().c_str(), file.c_str()), 0)
        << std::string(dialog.GetPathName().begin(), dialog.GetPathName().end());
}

} // namespace
