// CVeloraDlg: construction, controls, window menu, file choice and the start of a run.
#include "app/VeloraDlg.h"

#include "app/AboutDlg.h"
#include "app/AppEdition.h"
#include "app/PackagePathText.h"
#include "app/WindowPlacement.h"
#include "engine/UpgradeThread.h"

namespace {

constexpr wchar_t MESSAGE_CAPTION[] = L"Upgrade";
constexpr wchar_t RUN_IN_PROGRESS[] =
    L"An upgrade is in progress. Please wait until it has finished.";
// What Windows shows beside the program when a log-off or shutdown waits for it.
constexpr wchar_t SHUTDOWN_BLOCK_REASON[] = L"Firmware upgrade in progress";

// The run's entry routine in the platform's thread-start form.
DWORD WINAPI UpgradeWorkerEntry(LPVOID param)
{
    return static_cast<DWORD>(velora::UpgradeThreadProc(param));
}

} // namespace

CVeloraDlg::CVeloraDlg(CWnd* /*pParent: the dialog never has a parent window*/)
    : CUIDialog(IDD_MAIN_DIALOG, L""),
      m_hIcon(::LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDR_MAINFRAME))),
      m_pUpgrade(NoUpgrade()), m_btnUpgrade(L"", TRUE)
{}

// A context still held here would belong to a run that is still going; the dialog cannot
// end then, so there is nothing to release.
CVeloraDlg::~CVeloraDlg() = default;

void CVeloraDlg::DoDataExchange(CDataExchange* pDX)
{
    CUIDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_DEVICE_LIST, m_deviceList);
    DDX_Control(pDX, IDC_PROGRESS, m_progress);
    DDX_Control(pDX, IDC_UPGRADE, m_btnUpgrade);
}

BOOL CVeloraDlg::OnInitDialog()
{
    CUIDialog::OnInitDialog();

    AppendWindowMenuItems();

    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    RefreshDeviceList();
    RegisterDeviceNotifications();

    CenterDialog(m_hWnd);
    return TRUE;
}

void CVeloraDlg::AppendWindowMenuItems()
{
    const HMENU hSysMenu = GetSystemMenu(FALSE);
    if (hSysMenu == nullptr)
        return;

    CAppEdition& edition = AppEdition();
    const std::vector<AppMenuItem> items = edition.MenuItems();
    if (!items.empty()) {
        ::AppendMenuW(hSysMenu, MF_SEPARATOR, 0, nullptr);
        for (const AppMenuItem& item : items) {
            ::AppendMenuW(hSysMenu, MF_STRING, item.nCommand, item.pszText);
        }
    }

    std::wstring strAboutMenu;
    if (AfxLoadString(IDS_ABOUTBOX, strAboutMenu) && !strAboutMenu.empty()) {
        ::AppendMenuW(hSysMenu, MF_SEPARATOR, 0, nullptr);
        ::AppendMenuW(hSysMenu, MF_STRING, IDM_ABOUTBOX, strAboutMenu.c_str());
    }
    edition.UpdateMenu(hSysMenu);
}

void CVeloraDlg::OnSysCommand(UINT nID, POINT /*ptScreen*/)
{
    if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg dlgAbout;
        dlgAbout.DoModal();
        return;
    }
    if (AppEdition().OnMenuCommand(m_hWnd, nID & 0xFFF0))
        return;
    SetMsgHandled(FALSE); // minimise, move, close and the rest: the platform's defaults
}

HCURSOR CVeloraDlg::OnQueryDragIcon()
{
    return m_hIcon;
}

void CVeloraDlg::OnSelectFile()
{
    wchar_t szFilter[] = L"Files (*.bin)|*.bin|All Files (*.*)|*.*||";
    CFileDialog dlgFile(TRUE, L"bin", L"*.bin", OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST, szFilter,
                        m_hWnd, 0, TRUE);
    if (dlgFile.DoModal() == IDOK)
        SetDlgItemText(IDC_FILE_PATH, dlgFile.GetPathName().c_str());
}

void CVeloraDlg::OnUpgrade()
{
    // A click that was already queued when the button got disabled.
    if (m_runState != RunState::Idle)
        return;

    // Item 0 whatever is selected; with an empty list the device path stays empty.
    const std::wstring strDevicePath = m_devices.UpgradePath();
    const std::wstring strFilePath = PackagePathFromText(GetDlgItemText(IDC_FILE_PATH));

    SendDlgItemMessage(IDC_PROGRESS, PBM_SETPOS, 0);

    m_pUpgrade = static_cast<velora::CUpgrade*>(
        upgrade_OpenDevice(strDevicePath.c_str(), strFilePath.c_str(), ForwardUpgradeEvent, this));
    if (m_pUpgrade == nullptr) {
        // No context (no memory, or a path too long to hold): nothing to run.
        m_pUpgrade = NoUpgrade();
        MessageBox(L"upgrade fail!", MESSAGE_CAPTION, MB_OK);
        return;
    }

    const HANDLE hThread = ::CreateThread(nullptr, 0, UpgradeWorkerEntry, m_pUpgrade, 0, nullptr);
    if (hThread != nullptr) {
        ::CloseHandle(hThread);
        EnterRunningState();
        return;
    }

    MessageBox(L"upgrade fail!", MESSAGE_CAPTION, MB_OK);
    upgrade_CloseDevice(m_pUpgrade);
    m_pUpgrade = NoUpgrade();
}

void CVeloraDlg::EnterRunningState()
{
    m_runState = RunState::Running;
    ::EnableWindow(GetDlgItem(IDC_UPGRADE), FALSE);
    ::ShutdownBlockReasonCreate(m_hWnd, SHUTDOWN_BLOCK_REASON);
}

// A log-off or shutdown in the middle of a flash leaves the device without working
// firmware: refuse it while the worker writes. Once the final event has come the device
// is left alone, so the session may end even while the result is still open.
BOOL CVeloraDlg::OnQueryEndSession(UINT /*nSource*/, UINT /*uLogOff*/)
{
    return m_runState == RunState::Running ? FALSE : TRUE;
}

// Enter in the path box arrives here, as the platform's dialog manager turns it into IDOK; the
// dialog has no OK button, and a person who pasted a path and pressed Enter wants to go on,
// not to leave. The dialog ends through its close commands and Esc.
void CVeloraDlg::OnOK() {}

void CVeloraDlg::OnCancel()
{
    if (RefuseCloseWhileRunning())
        return;
    CUIDialog::OnCancel();
}

// The worker sends its events to this window and waits for them: ending the dialog now
// would leave it sending to a window and an object that are gone. Tell the user why
// nothing happens, and stay.
bool CVeloraDlg::RefuseCloseWhileRunning()
{
    if (m_runState == RunState::Idle)
        return false;
    ::MessageBeep(MB_ICONWARNING);
    MessageBox(RUN_IN_PROGRESS, MESSAGE_CAPTION, MB_OK | MB_ICONWARNING);
    return true;
}

void CVeloraDlg::OnDestroy()
{
    m_notifyDfu.Unregister();
    m_notifySecondary.Unregister();
    ClearDeviceList();
    SetMsgHandled(FALSE);
}
