// Classes: CVeloraDlg — the program's main window: choose a firmware package, press
// "UPGRADE", watch the progress bar, read the result.
//
// The dialog keeps the present bootloader devices in a model (CDeviceListModel) shown by a
// hidden combo box (item data: the upper-cased interface path) and always upgrades item 0. A run
// goes on a worker thread of its own; its events come back as WM_UPGRADE_EVENT, sent synchronously,
// so every control is touched on the dialog's thread only.
#pragma once

#include <windows.h>
#include <dbt.h>

#include <string>

#include "app/DeviceListModel.h"
#include "app/resource.h"
#include "engine/UpgradeThread.h"
#include "framework/DeviceNotification.h"
#include "framework/Framework.h"
#include "skin/UIButton.h"
#include "skin/UIDialog.h"
#include "skin/UIProgressCtrl.h"
#include "velora/upgrade.h"

// Private message of the main dialog: wParam an UpgradeMsgType, lParam its value; result 0.
#define WM_UPGRADE_EVENT (WM_USER + 1)

class CVeloraDlg : public CUIDialog {
public:
    explicit CVeloraDlg(CWnd* pParent = nullptr);
    ~CVeloraDlg() override;

    // The run's callback: hands each event to the dialog's window and returns when the
    // window has handled it. Runs on the worker thread.
    static void VELORA_CALLBACK ForwardUpgradeEvent(void* user, UpgradeMsgType type,
                                                    std::int32_t value);

    // Device list (all on the dialog's thread).
    void RefreshDeviceList();
    void ClearDeviceList();
    BOOL OnDeviceChange(UINT nEventType, DWORD_PTR dwData);

    BEGIN_MSG_MAP(CVeloraDlg)
    MSG_WM_SYSCOMMAND(OnSysCommand)
    MSG_WM_PAINT(OnPaint)
    MSG_WM_QUERYDRAGICON(OnQueryDragIcon)
    MSG_WM_DEVICECHANGE(OnDeviceChange)
    BN_CLICKED_HANDLER(IDC_SELECT_FILE, OnSelectFile)
    BN_CLICKED_HANDLER(IDC_UPGRADE, OnUpgrade)
    MESSAGE_HANDLER_EX(WM_UPGRADE_EVENT, OnUpgradeEvent)
    MSG_WM_QUERYENDSESSION(OnQueryEndSession)
    MSG_WM_DESTROY(OnDestroy)
    CHAIN_MSG_MAP(CUIDialog)
    END_MSG_MAP()

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    // Enter (IDOK) does nothing. Esc and every close command end the dialog, except while a
    // worker can still deliver events: then the close is refused (see RefuseCloseWhileRunning).
    void OnOK() override;
    void OnCancel() override;

    void OnSysCommand(UINT nID, POINT ptScreen);
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnSelectFile();
    void OnUpgrade();
    LRESULT OnUpgradeEvent(UINT uMsg, WPARAM wParam, LPARAM lParam);
    BOOL OnQueryEndSession(UINT nSource, UINT uLogOff);
    void OnDestroy();

private:
    // m_pUpgrade's value while the dialog holds no context (all bits set).
    static velora::CUpgrade* NoUpgrade()
    {
        return reinterpret_cast<velora::CUpgrade*>(~std::uintptr_t{0});
    }
    bool HoldsUpgrade() const { return m_pUpgrade != nullptr && m_pUpgrade != NoUpgrade(); }

    void AppendWindowMenuItems();
    void RegisterDeviceNotifications();
    void PaintIcon();
    void PaintInstructionsPanel();
    bool RefuseCloseWhileRunning();
    void ShowResult(const wchar_t* lpszText);

protected:
    // Where the dialog stands with a run.
    enum class RunState {
        Idle,      // no run: "UPGRADE" follows the device list
        Running,   // the worker flashes the device and sends its events
        Reporting, // the final event's result is open; the worker waits until it is read
    };

    // A worker was started: "UPGRADE" goes grey, and the end of the session is refused with
    // a reason Windows shows, until the final event arrives.
    void EnterRunningState();

    HICON m_hIcon;
    velora::CUpgrade* m_pUpgrade;
    CComboBox m_deviceList;
    CUIProgressCtrl m_progress;
    CUIButton m_btnUpgrade;

    // Not Idle from a successful thread start until the final event has been handled: the
    // worker can still send events to this window, so the dialog must not end.
    RunState m_runState = RunState::Idle;

private:
    // The present devices; m_deviceList shows them and points into it.
    CDeviceListModel m_devices;
    CDeviceNotification m_notifyDfu;
    CDeviceNotification m_notifySecondary;
};
