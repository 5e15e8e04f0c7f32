// CVeloraDlg: the list of present bootloader devices, rebuilt on every arrival and removal.
#include "app/VeloraDlg.h"

#include <cwchar>
#include <new>
#include <vector>

#include "app/AppEdition.h"
#include "device/discovery/DeviceInterfaceClasses.h"

namespace {

constexpr wchar_t UNNAMED_DEVICE[] = L"(Unnamed DFU device)";

// The path stored with an item, or null.
const wchar_t* ItemPath(const CComboBox& list, int nIndex) {
    const void* pData = list.GetItemDataPtr(nIndex);
    if (pData == reinterpret_cast<const void*>(static_cast<INT_PTR>(CB_ERR))) return nullptr;
    return static_cast<const wchar_t*>(pData);
}

HDEVNOTIFY RegisterInterfaceClass(HWND hWnd, const GUID& interfaceClass) {
    DEV_BROADCAST_DEVICEINTERFACE_W filter = {};
    filter.dbcc_size = sizeof(filter);
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = interfaceClass;
    return ::RegisterDeviceNotificationW(hWnd, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
}

}  // namespace

void CVeloraDlg::RefreshDeviceList() {
    std::wstring strSelectedPath;
    bool bRemembered = false;
    const int nSelected = m_deviceList.GetCurSel();
    if (nSelected >= 0 && nSelected < m_deviceList.GetCount()) {
        if (const wchar_t* pszPath = ItemPath(m_deviceList, nSelected)) {
            strSelectedPath = pszPath;
            bRemembered = true;
        }
    }

    ClearDeviceList();

    // A failed query leaves the list empty, exactly as "no device present" does.
    std::vector<velora::discovery::DeviceInterface> present;
    AppEdition().Discovery().ListPresent(present);
    for (const velora::discovery::DeviceInterface& itf : present) {
        const std::wstring strPath = velora::discovery::UpperCasePath(itf.path);
        AddDeviceItem(itf.description ? itf.description->c_str() : UNNAMED_DEVICE, strPath.c_str());
    }

    const int nCount = m_deviceList.GetCount();
    int nSelect = nCount > 0 ? 0 : -1;
    if (bRemembered) {
        for (int i = 0; i < nCount; ++i) {
            const wchar_t* pszPath = ItemPath(m_deviceList, i);
            if (pszPath != nullptr && strSelectedPath == pszPath) {
                nSelect = i;
                break;
            }
        }
    }
    if (nSelect >= 0) m_deviceList.SetCurSel(nSelect);

    // While a run can still report, "UPGRADE" stays disabled: a second run would share the
    // device transport with the first. The final event's handling enables it.
    ::EnableWindow(GetDlgItem(IDC_UPGRADE), nCount > 0 && m_runState == RunState::Idle);
}

int CVeloraDlg::AddDeviceItem(const wchar_t* lpszText, const wchar_t* lpszPath) {
    const int nIndex = m_deviceList.AddString(lpszText);
    if (nIndex < 0) return nIndex;

    const std::size_t nLength = std::wcslen(lpszPath);
    auto* pszCopy = new (std::nothrow) wchar_t[nLength + 1];
    if (pszCopy == nullptr || m_deviceList.SetItemDataPtr(nIndex, pszCopy) == CB_ERR) {
        // An item without its path would send "UPGRADE" to no device: leave it out.
        delete[] pszCopy;
        m_deviceList.DeleteString(nIndex);
        return CB_ERR;
    }
    std::wmemcpy(pszCopy, lpszPath, nLength + 1);
    return nIndex;
}

void CVeloraDlg::ClearDeviceList() {
    if (!m_deviceList.IsWindow()) return;
    const int nCount = m_deviceList.GetCount();
    for (int i = 0; i < nCount; ++i) {
        delete[] ItemPath(m_deviceList, i);
        m_deviceList.SetItemDataPtr(i, nullptr);
    }
    m_deviceList.ResetContent();
}

BOOL CVeloraDlg::OnDeviceChange(UINT nEventType, DWORD_PTR dwData) {
    if (nEventType != DBT_DEVICEARRIVAL && nEventType != DBT_DEVICEREMOVECOMPLETE) return TRUE;
    const auto* pHeader = reinterpret_cast<const DEV_BROADCAST_HDR*>(dwData);
    if (pHeader != nullptr && pHeader->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE) {
        RefreshDeviceList();
    }
    return TRUE;
}

LRESULT CVeloraDlg::OnDeviceChangeMessage(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
    return OnDeviceChange(static_cast<UINT>(wParam), static_cast<DWORD_PTR>(lParam));
}

void CVeloraDlg::RegisterDeviceNotifications() {
    m_hNotifyDfu = RegisterInterfaceClass(m_hWnd, velora::discovery::GUID_DEVINTERFACE_DFU);
    m_hNotifySecondary =
        RegisterInterfaceClass(m_hWnd, velora::discovery::GUID_DEVINTERFACE_SECONDARY);
}

void CVeloraDlg::UnregisterDeviceNotifications() {
    if (m_hNotifyDfu != nullptr) ::UnregisterDeviceNotification(m_hNotifyDfu);
    if (m_hNotifySecondary != nullptr) ::UnregisterDeviceNotification(m_hNotifySecondary);
    m_hNotifyDfu = nullptr;
    m_hNotifySecondary = nullptr;
}
