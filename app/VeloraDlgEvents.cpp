// CVeloraDlg: the events of a run, from the worker thread to the dialog's window.
#include "app/VeloraDlg.h"

namespace {

// The text shown for a final event; null for every other event.
const wchar_t* ResultText(WPARAM type) {
    switch (type) {
        case UPGRADE_MSG_OK: return L"upgrade ok";
        case UPGRADE_MSG_FILE_ERROR: return L"open file fail!";
        case UPGRADE_MSG_DEVICE_ERROR: return L"open device fail!";
        case UPGRADE_MSG_ERASE_ERROR: return L"erase flash fail!";
        case UPGRADE_MSG_WRITE_ERROR: return L"write flash fail!";
        default: return nullptr;
    }
}

}  // namespace

void VELORA_CALLBACK CVeloraDlg::ForwardUpgradeEvent(void* user, UpgradeMsgType type,
                                                     std::int32_t value) {
    const auto* pDlg = static_cast<const CVeloraDlg*>(user);
    ::SendMessageW(pDlg->m_hWnd, WM_UPGRADE_EVENT, static_cast<WPARAM>(type),
                   static_cast<LPARAM>(value));
}

LRESULT CVeloraDlg::OnUpgradeEvent(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
    if (wParam == UPGRADE_MSG_PROGRESS) {
        SendDlgItemMessage(IDC_PROGRESS, PBM_SETPOS, static_cast<WPARAM>(static_cast<int>(lParam)));
        return 0;
    }
    const wchar_t* const pszResult = ResultText(wParam);
    if (pszResult == nullptr) return 0;

    // The final event is the run's last use of the context: release it before the user
    // reads the result.
    if (HoldsUpgrade()) upgrade_CloseDevice(m_pUpgrade);
    m_pUpgrade = NoUpgrade();

    // The package is checked before any progress, so after a file error the bar still
    // stands at the 0 that OnUpgrade set.
    if (wParam != UPGRADE_MSG_FILE_ERROR) SendDlgItemMessage(IDC_PROGRESS, PBM_SETPOS, 0);

    ShowResult(pszResult);

    // Once this handler returns the worker only unwinds: it no longer needs this window.
    m_bWorkerActive = false;
    ::EnableWindow(GetDlgItem(IDC_UPGRADE), TRUE);
    return 0;
}

void CVeloraDlg::ShowResult(const wchar_t* lpszText) {
    MessageBox(lpszText, L"Upgrade", MB_OK);
}
