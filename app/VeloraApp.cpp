#include "app/VeloraApp.h"

#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>

#include "app/VeloraDlg.h"

CVeloraApp theApp;

namespace {

// The sockets layer, started for the life of the main dialog.
class CSocketsInit {
public:
    CSocketsInit()
    {
        WSADATA data;
        m_bStarted = ::WSAStartup(MAKEWORD(1, 1), &data) == 0;
    }
    ~CSocketsInit()
    {
        if (m_bStarted)
            ::WSACleanup();
    }
    CSocketsInit(const CSocketsInit&) = delete;
    CSocketsInit& operator=(const CSocketsInit&) = delete;

    bool IsStarted() const { return m_bStarted; }

private:
    bool m_bStarted = false;
};

} // namespace

CVeloraApp::CVeloraApp()
{
    // Restart after a crash or an update; no recovery, autosave or reopening of files.
    m_dwRestartManagerSupportFlags = AFX_RESTART_MANAGER_SUPPORT_RESTART;
}

BOOL CVeloraApp::InitInstance()
{
    INITCOMMONCONTROLSEX initCtrls;
    initCtrls.dwSize = sizeof(initCtrls);
    initCtrls.dwICC = ICC_WIN95_CLASSES;
    ::InitCommonControlsEx(&initCtrls);

    CWinApp::InitInstance();

    CSocketsInit sockets;
    if (!sockets.IsStarted()) {
        AfxMessageBox(IDP_SOCKETS_INIT_FAILED, MB_OK);
        return FALSE;
    }

    {
        CVeloraDlg dlg;
        m_pMainWnd = &dlg;
        dlg.DoModal();
        m_pMainWnd = nullptr;
    }
    return FALSE;
}
