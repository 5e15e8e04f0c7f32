// What makes Velora.exe and VeloraDemo.exe different programs: where the device list comes
// from, and the extra window-menu commands of the demo. Each executable links exactly one
// definition of AppEdition().
#pragma once

#include <windows.h>

#include <vector>

#include "device/discovery/DeviceDiscovery.h"

struct AppMenuItem {
    UINT nCommand; // window-menu command id: a multiple of 16 below 0xF000
    const wchar_t* pszText;
};

class CAppEdition {
public:
    virtual ~CAppEdition() = default;

    // The discovery the main dialog lists devices with.
    virtual velora::discovery::DeviceDiscovery& Discovery() = 0;

    // Window-menu items placed before the About item's separator; none for Velora.exe.
    virtual std::vector<AppMenuItem> MenuItems() const { return {}; }

    // A window-menu command of MenuItems(), chosen on the main dialog hDlg. Called on the
    // dialog's thread; FALSE when the command is not one of this edition's.
    virtual BOOL OnMenuCommand(HWND /*hDlg*/, UINT /*nCommand*/) { return FALSE; }

    // Called after the dialog's window menu got its items, so an edition can grey out the
    // commands that do not apply right now.
    virtual void UpdateMenu(HMENU /*hSysMenu*/) const {}
};

CAppEdition& AppEdition();
