/*
 * Keeps one pointer to the application object and runs the program around it. The object's
 * constructor sets the pointer, AfxWinMain fills in the instance and a missing name before
 * InitInstance, and the global helpers read the same pointer, falling back when there is no
 * object.
 */
#include "framework/App.h"

#include <vector>

#include "framework/Wnd.h"

namespace {

CWinApp* g_pApp = nullptr;

std::wstring ExecutableBaseName()
{
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD nLength =
            ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (nLength == 0)
            return L"";
        // A result equal to the buffer size means the path was cut off, so the buffer doubles,
        // from 260 to 520 characters, and the call repeats.
        if (nLength < path.size())
            break;
        path.resize(path.size() * 2);
    }
    std::wstring name(path.data());
    const size_t slash = name.find_last_of(L"\\/");
    if (slash != std::wstring::npos)
        name.erase(0, slash + 1);
    const size_t dot = name.find_last_of(L'.');
    // Only the last extension goes: tool.v2.exe becomes tool.v2, while a name whose only dot comes
    // first stays whole.
    if (dot != std::wstring::npos && dot > 0)
        name.erase(dot);
    return name;
}

} // namespace

CWinApp::CWinApp(const wchar_t* lpszAppName)
{
    if (lpszAppName)
        m_strAppName = lpszAppName;
    g_pApp = this;
}

CWinApp::~CWinApp()
{
    // A newer object may have taken the pointer over; it must stay registered.
    if (g_pApp == this)
        g_pApp = nullptr;
}

BOOL CWinApp::InitInstance()
{
    if (m_dwRestartManagerSupportFlags & AFX_RESTART_MANAGER_SUPPORT_RESTART)
        ::RegisterApplicationRestart(nullptr, 0);
    return TRUE;
}

int CWinApp::Run()
{
    MSG msg;
    BOOL bRet;
    while ((bRet = ::GetMessageW(&msg, nullptr, 0, 0)) != 0) {
        // GetMessageW returns -1 on an error, which leaves no valid message to dispatch; the exit
        // code then stays as it was.
        if (bRet == -1)
            break;
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    if (bRet == 0)
        m_nExitCode = static_cast<int>(msg.wParam);
    return ExitInstance();
}

int CWinApp::ExitInstance()
{
    return m_nExitCode;
}

CWinApp* AfxGetApp()
{
    return g_pApp;
}

HINSTANCE AfxGetInstanceHandle()
{
    return (g_pApp && g_pApp->m_hInstance) ? g_pApp->m_hInstance : ::GetModuleHandleW(nullptr);
}

HINSTANCE AfxGetResourceHandle()
{
    return AfxGetInstanceHandle();
}

CWnd* AfxGetMainWnd()
{
    return g_pApp ? g_pApp->m_pMainWnd : nullptr;
}

int AfxWinMain(HINSTANCE hInstance, HINSTANCE /*hPrevInstance*/, LPWSTR /*lpCmdLine*/,
               int /*nCmdShow*/)
{
    CWinApp* pApp = AfxGetApp();
    if (!pApp)
        return -1;
    pApp->m_hInstance = hInstance;
    if (pApp->m_strAppName.empty())
        pApp->m_strAppName = ExecutableBaseName();
    if (!pApp->InitInstance())
        return pApp->ExitInstance();
    return pApp->Run();
}

int AfxMessageBox(const wchar_t* lpszText, UINT nType)
{
    // A null caption makes MessageBoxW show its default title.
    const wchar_t* lpszCaption =
        (g_pApp && !g_pApp->m_strAppName.empty()) ? g_pApp->m_strAppName.c_str() : nullptr;
    return ::MessageBoxW(::GetActiveWindow(), lpszText, lpszCaption, nType);
}

int AfxMessageBox(UINT nIDPrompt, UINT nType)
{
    std::wstring text;
    AfxLoadString(nIDPrompt, text);
    return AfxMessageBox(text.c_str(), nType);
}

BOOL AfxLoadString(UINT nID, std::wstring& str)
{
    str.clear();
    // With a zero buffer length the string's read-only resource text is returned in place.
    const wchar_t* pText = nullptr;
    const int nLength =
        ::LoadStringW(AfxGetResourceHandle(), nID, reinterpret_cast<LPWSTR>(&pText), 0);
    if (nLength <= 0 || !pText)
        return FALSE;
    // The resource text need not end in a null character, so its length decides.
    str.assign(pText, static_cast<size_t>(nLength));
    return TRUE;
}
