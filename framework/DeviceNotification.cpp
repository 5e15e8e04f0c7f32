/*
 * Wraps the platform's device notification handle, holding at most one registration at a time.
 */
#include "framework/DeviceNotification.h"

#include <dbt.h>

BOOL CDeviceNotification::Register(HWND hWnd, const GUID& interfaceClass)
{
    Unregister();
    DEV_BROADCAST_DEVICEINTERFACE_W filter = {};
    filter.dbcc_size = sizeof(filter);
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = interfaceClass;
    m_hNotify = ::RegisterDeviceNotificationW(hWnd, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    return m_hNotify != nullptr;
}

void CDeviceNotification::Unregister()
{
    if (m_hNotify != nullptr)
        ::UnregisterDeviceNotification(m_hNotify);
    // Cleared so that a second call, such as the destructor's, does not release the handle twice.
    m_hNotify = nullptr;
}
