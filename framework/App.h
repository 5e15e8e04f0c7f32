#pragma once
// Classes: CWinApp — the application object, plus the global helpers of the dialog layer
// (application, instance and main window access, message boxes, string resources).
//
// The program defines one static object of a CWinApp subclass. The entry point wWinMain
// (link the velora_framework_winmain object library) calls AfxWinMain, which runs the
// object's InitInstance; when that returns FALSE the program ends with ExitInstance's
// code, otherwise Run's message loop runs first.

#include <windows.h>

#include <string>

class CWnd;

// m_dwRestartManagerSupportFlags: register with the restart manager (restart only).
#define AFX_RESTART_MANAGER_SUPPORT_RESTART 0x01

class CWinApp {
public:
    // lpszAppName null: the executable's file name without extension.
    explicit CWinApp(const wchar_t* lpszAppName = nullptr);
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    // Attributes
    HINSTANCE m_hInstance = nullptr;
    CWnd* m_pMainWnd = nullptr;
    std::wstring m_strAppName;
    DWORD m_dwRestartManagerSupportFlags = 0;

    // Overridables
    // Registers for restart when the flags ask for it; returns TRUE.
    virtual BOOL InitInstance();
    // The thread's message loop; returns ExitInstance's result.
    virtual int Run();
    virtual int ExitInstance();

private:
    int m_nExitCode = 0;
    friend int AfxWinMain(HINSTANCE, HINSTANCE, LPWSTR, int);
};

CWinApp* AfxGetApp();
HINSTANCE AfxGetInstanceHandle();
// Module whose resources (dialogs, strings, icons) are used: the executable.
HINSTANCE AfxGetResourceHandle();
CWnd* AfxGetMainWnd();

// The framework's start-up: InitInstance, then Run or ExitInstance.
int AfxWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow);

// Message box owned by the active window of the thread, captioned with the application's
// name (m_strAppName).
int AfxMessageBox(const wchar_t* lpszText, UINT nType = MB_OK);
// The same with the text of string resource nIDPrompt.
int AfxMessageBox(UINT nIDPrompt, UINT nType = MB_OK);

// String resource nID of the resource module; FALSE (and str empty) when it is missing
// or empty.
BOOL AfxLoadString(UINT nID, std::wstring& str);
