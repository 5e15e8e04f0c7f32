// VeloraDemo.exe: the program with one simulated bootloader instead of real devices, so the
// whole road can be walked without hardware. Two window-menu commands plug the simulated
// device in and out, and the dialog hears of it exactly as of a real arrival or removal.
#include <windows.h>
#include <dbt.h>

#include <cstddef>
#include <cwchar>
#include <vector>

#include "app/AppEdition.h"
#include "app/resource.h"
#include "device/discovery/DeviceInterfaceClasses.h"
#include "sim/backend/SimBackend.h"
#include "sim/discovery/SimulatedDiscovery.h"

namespace {

// Product 0xAABB0011 with flash timings like those of a real device. Letters only in the
// keys and the hexadecimal number, so the upper-cased path that the device list keeps names
// the same device.
constexpr wchar_t DEMO_DEVICE_PATH[] =
    L"sim:product=0xAABB0011,erase_delay_us=2000,write_delay_us=8000";
constexpr wchar_t DEMO_DEVICE_DESCRIPTION[] = L"Velora simulated bootloader";

// Sends the dialog the notification that the platform sends for an interface that arrived
// (DBT_DEVICEARRIVAL) or went away (DBT_DEVICEREMOVECOMPLETE).
void NotifyDeviceChange(HWND hDlg, UINT nEventType, const std::wstring& strPath)
{
    const std::size_t nBytes = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) +
        (strPath.size() + 1) * sizeof(wchar_t);
    std::vector<DWORD> buffer((nBytes + sizeof(DWORD) - 1) / sizeof(DWORD), 0);
    auto* pRecord = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(buffer.data());
    pRecord->dbcc_size = static_cast<DWORD>(nBytes);
    pRecord->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    pRecord->dbcc_classguid = velora::discovery::GUID_DEVINTERFACE_DFU;
    std::wmemcpy(pRecord->dbcc_name, strPath.c_str(), strPath.size() + 1);
    ::SendMessageW(hDlg, WM_DEVICECHANGE, nEventType, reinterpret_cast<LPARAM>(pRecord));
}

class CDemoEdition : public CAppEdition {
public:
    // The edition is made before the dialog lists or opens any device, so this is where the
    // simulator joins the device layer. Should it fail (no memory), the device cannot open,
    // and the list starts without it.
    CDemoEdition() : m_discovery({{DEMO_DEVICE_PATH, DEMO_DEVICE_DESCRIPTION, true}})
    {
        if (!velora::sim::JoinDeviceLayer())
            m_discovery.SetPlugged(0, false);
    }

    velora::discovery::DeviceDiscovery& Discovery() override { return m_discovery; }

    std::vector<AppMenuItem> MenuItems() const override
    {
        return {{IDM_DEMO_PLUG_IN, L"Plug in simulated device"},
                {IDM_DEMO_UNPLUG, L"Unplug simulated device"}};
    }

    BOOL OnMenuCommand(HWND hDlg, UINT nCommand) override
    {
        if (nCommand != IDM_DEMO_PLUG_IN && nCommand != IDM_DEMO_UNPLUG)
            return FALSE;
        const bool bPlug = nCommand == IDM_DEMO_PLUG_IN;
        if (m_discovery.DeviceAt(0).plugged != bPlug && m_discovery.SetPlugged(0, bPlug)) {
            NotifyDeviceChange(hDlg, bPlug ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE,
                               m_discovery.DeviceAt(0).path);
        }
        UpdateMenu(::GetSystemMenu(hDlg, FALSE));
        return TRUE;
    }

    void UpdateMenu(HMENU hSysMenu) const override
    {
        if (hSysMenu == nullptr)
            return;
        const bool bPlugged = m_discovery.DeviceAt(0).plugged;
        ::EnableMenuItem(hSysMenu, IDM_DEMO_PLUG_IN,
                         MF_BYCOMMAND | (bPlugged ? MF_GRAYED : MF_ENABLED));
        ::EnableMenuItem(hSysMenu, IDM_DEMO_UNPLUG,
                         MF_BYCOMMAND | (bPlugged ? MF_ENABLED : MF_GRAYED));
    }

private:
    velora::discovery::SimulatedDiscovery m_discovery;
};

} // namespace

CAppEdition& AppEdition()
{
    static CDemoEdition edition;
    return edition;
}
