// Shows a skinned dialog with the default skin, for looking at it and for screenshots:
//   skin_preview.exe [seconds [hover|press]]
// Runs from the folder that holds res\, closes itself after the given time (default 30 s)
// and writes its window rectangle to preview-window.txt ("left top width height"). With
// "hover" or "press" the "UPGRADE" button is shown in that state.
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "framework/Framework.h"
#include "skin/UIDialog.h"
#include "skin/UIProgressCtrl.h"

namespace {

constexpr UINT IDD_PREVIEW = 300;
constexpr int IDC_PREVIEW_PATH = 1000;
constexpr int IDC_PREVIEW_UPGRADE = 1007;
constexpr int IDC_PREVIEW_PROGRESS = 1009;
constexpr UINT_PTR kCloseTimer = 1;

class CPreviewDlg : public CUIDialog {
public:
    CPreviewDlg(UINT nSeconds, const std::wstring& strState)
        : CUIDialog(IDD_PREVIEW, L""), m_btnUpgrade(L"", TRUE), m_nSeconds(nSeconds),
          m_strState(strState)
    {}

    BEGIN_MSG_MAP(CPreviewDlg)
    MESSAGE_HANDLER(WM_TIMER, OnTimer)
    MESSAGE_HANDLER(WM_CTLCOLORSTATIC, OnCtlColorStatic)
    CHAIN_MSG_MAP(CUIDialog)
    END_MSG_MAP()

protected:
    void DoDataExchange(CDataExchange* pDX) override
    {
        DDX_Control(pDX, IDC_PREVIEW_PROGRESS, m_progress);
        DDX_Control(pDX, IDC_PREVIEW_UPGRADE, m_btnUpgrade);
    }

    BOOL OnInitDialog() override
    {
        CUIDialog::OnInitDialog();
        SetDlgItemText(IDC_PREVIEW_PATH, L"C:\\firmware\\velora-1.0.bin");
        m_progress.SetPos(57);
        m_btnUpgrade.SetFocus();
        if (m_strState == L"hover")
            m_btnUpgrade.PostMessage(WM_MOUSEHOVER, 0, 0);
        else if (m_strState == L"press")
            m_btnUpgrade.PostMessage(BM_SETSTATE, TRUE, 0);
        SetWindowPos(nullptr, 40, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        ::SetTimer(m_hWnd, kCloseTimer, m_nSeconds * 1000, nullptr);

        RECT rc;
        GetWindowRect(&rc);
        if (FILE* f = _wfopen(L"preview-window.txt", L"w")) {
            std::fprintf(f, "%ld %ld %ld %ld\n", rc.left, rc.top, rc.right - rc.left,
                         rc.bottom - rc.top);
            std::fclose(f);
        }
        return FALSE; // the focus is set
    }

private:
    // The label lies on the background picture: light text, no box of its own.
    LRESULT OnCtlColorStatic(UINT, WPARAM wParam, LPARAM, BOOL&)
    {
        HDC hDC = reinterpret_cast<HDC>(wParam);
        ::SetBkMode(hDC, TRANSPARENT);
        ::SetTextColor(hDC, RGB(230, 238, 248));
        return reinterpret_cast<LRESULT>(::GetStockObject(NULL_BRUSH));
    }

    LRESULT OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& bHandled)
    {
        if (wParam != kCloseTimer) {
            bHandled = FALSE;
            return 0;
        }
        ::KillTimer(m_hWnd, kCloseTimer);
        EndDialog(IDCANCEL);
        return 0;
    }

    CUIButton m_btnUpgrade;
    CUIProgressCtrl m_progress;
    UINT m_nSeconds;
    std::wstring m_strState;
};

class CPreviewApp : public CWinApp {
public:
    BOOL InitInstance() override
    {
        INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_WIN95_CLASSES};
        ::InitCommonControlsEx(&icc);
        CWinApp::InitInstance();

        UINT nSeconds = 30;
        std::wstring strState;
        int argc = 0;
        if (LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc)) {
            if (argc > 1) {
                const long value = std::wcstol(argv[1], nullptr, 10);
                if (value > 0 && value < 3600)
                    nSeconds = static_cast<UINT>(value);
            }
            if (argc > 2)
                strState = argv[2];
            ::LocalFree(argv);
        }
        CPreviewDlg dlg(nSeconds, strState);
        m_pMainWnd = &dlg;
        dlg.DoModal();
        m_pMainWnd = nullptr;
        return FALSE;
    }
};

CPreviewApp theApp;

} // namespace
