#pragma once
// Classes: CDeviceNotification — a window's registration for the arrival and removal of the
// device interfaces of one class (WM_DEVICECHANGE), withdrawn when the object goes.

#include <windows.h>

class CDeviceNotification {
public:
    CDeviceNotification() = default;
    ~CDeviceNotification() { Unregister(); }
    CDeviceNotification(const CDeviceNotification&) = delete;
    CDeviceNotification& operator=(const CDeviceNotification&) = delete;

    // Registers hWnd for interfaceClass, replacing an earlier registration; FALSE when the
    // platform refuses.
    BOOL Register(HWND hWnd, const GUID& interfaceClass);
    void Unregister();
    bool IsRegistered() const { return m_hNotify != nullptr; }

private:
    HDEVNOTIFY m_hNotify = nullptr;
};
