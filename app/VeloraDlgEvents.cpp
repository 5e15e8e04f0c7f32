// CVeloraDlg: the events of a run, from the worker thread to the dialog's window.
#include "app/VeloraDlg.h"

#include "engine/ResultTexts.h"

namespace {

// The run's worker sends each event and waits for its answer. A posted message, or one
// this thread sends itself, cannot be the worker's.
bool SentByAnotherThread()
{
    const DWORD dwSend = ::InSendMessageEx(nullptr);
    return (dwSend & ISMEX_SEND) != 0 && (dwSend & (ISMEX_NOTIFY | ISMEX_CALLBACK)) == 0;
}

} // namespace

void VELORA_CALLBACK CVeloraDlg::ForwardUpgradeEvent(void* user, UpgradeMsgType type,
                                                     std::int32_t value)
{
    const auto* pDlg = static_cast<const CVeloraDlg*>(user);
    ::SendMessageW(pDlg->m_hWnd, WM_UPGRADE_EVENT, static_cast<WPARAM>(type),
                   static_cast<LPARAM>(value));
}

LRESULT CVeloraDlg::OnUpgradeEvent(UINT /*uMsg*/, WPARAM wParam, LPARAM lParam)
{
    // Only the run's own events count: another program's message must never free the
    // context the worker still uses, nor offer "UPGRADE" in the middle of a flash.
    if (m_runState != RunState::Running || !SentByAnotherThread())
        return 0;

    if (wParam == UPGRADE_MSG_PROGRESS) {
        SendDlgItemMessage(IDC_PROGRESS, PBM_SETPOS, static_cast<WPARAM>(static_cast<int>(lParam)));
        return 0;
    }
    const wchar_t* const pszResult =
        velora::UpgradeResultTextWide(static_cast<std::int32_t>(wParam));
    if (pszResult == nullptr)
        return 0;

    // The final event is the run's last use of the context: release it before the user
    // reads the result.
    if (HoldsUpgrade())
        upgrade_CloseDevice(m_pUpgrade);
    m_pUpgrade = NoUpgrade();
    // The device is left alone from here on: the session may end again.
    m_runState = RunState::Reporting;
    ::ShutdownBlockReasonDestroy(m_hWnd);

    // The package is checked before any progress, so after a file error the bar still
    // stands at the 0 that OnUpgrade set.
    if (wParam != UPGRADE_MSG_FILE_ERROR)
        SendDlgItemMessage(IDC_PROGRESS, PBM_SETPOS, 0);

    ShowResult(pszResult);

    // Once this handler returns the worker only unwinds: it no longer needs this window.
    // A device unplugged meanwhile is not in the list: "UPGRADE" would have nothing to open.
    m_runState = RunState::Idle;
    ::EnableWindow(GetDlgItem(IDC_UPGRADE), m_devices.GetCount() > 0);
    return 0;
}

void CVeloraDlg::ShowResult(const wchar_t* lpszText)
{
    MessageBox(lpszText, L"Upgrade", MB_OK);
}
