// CVeloraDlg: the list of present bootloader devices, rebuilt on every arrival and removal.
#include "app/VeloraDlg.h"

#include <vector>

#include "app/AppEdition.h"
#include "device/discovery/DeviceInterfaceClasses.h"

void CVeloraDlg::RefreshDeviceList()
{
    // The hidden combo box is where a selection would be made; its items point into the
    // model, so they go before the model changes.
    m_devices.SetCurSel(m_deviceList.GetCurSel());
    m_deviceList.ResetContent();

    // A failed query leaves the list empty, exactly as "no device present" does.
    std::vector<velora::discovery::DeviceInterface> present;
    AppEdition().Discovery().ListPresent(present);
    m_devices.Rebuild(present);

    // The combo box shows the model's items in the model's order; each item's data points
    // to the model's copy of its path.
    for (int i = 0; i < m_devices.GetCount(); ++i) {
        const CDeviceListModel::Item& item = m_devices.GetItem(i);
        const int nIndex = m_deviceList.InsertString(i, item.text.c_str());
        if (nIndex >= 0)
            m_deviceList.SetItemDataPtr(nIndex, const_cast<wchar_t*>(item.path.c_str()));
    }
    m_deviceList.SetCurSel(m_devices.GetCurSel());

    // While a run can still report, "UPGRADE" stays disabled: a second run would share the
    // device transport with the first. The final event's handling enables it.
    ::EnableWindow(GetDlgItem(IDC_UPGRADE),
                   m_devices.GetCount() > 0 && m_runState == RunState::Idle);
}

// The combo box's items point into the model: they go first.
void CVeloraDlg::ClearDeviceList()
{
    if (m_deviceList.IsWindow())
        m_deviceList.ResetContent();
    m_devices.Clear();
}

BOOL CVeloraDlg::OnDeviceChange(UINT nEventType, DWORD_PTR dwData)
{
    if (nEventType != DBT_DEVICEARRIVAL && nEventType != DBT_DEVICEREMOVECOMPLETE)
        return TRUE;
    const auto* pHeader = reinterpret_cast<const DEV_BROADCAST_HDR*>(dwData);
    if (pHeader != nullptr && pHeader->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE) {
        RefreshDeviceList();
    }
    return TRUE;
}

void CVeloraDlg::RegisterDeviceNotifications()
{
    m_notifyDfu.Register(m_hWnd, velora::discovery::GUID_DEVINTERFACE_DFU);
    m_notifySecondary.Register(m_hWnd, velora::discovery::GUID_DEVINTERFACE_SECONDARY);
}
