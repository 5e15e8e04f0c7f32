// Classes: CDeviceListModel — the main dialog's list of present bootloader devices, without
// a window: one item per device with its description and upper-cased interface path, kept
// sorted by description, and the selection that a rebuild carries over.
//
// The dialog shows the items in its hidden combo box in the model's order, each with a
// pointer to the model's copy of the path as item data; "UPGRADE" takes item 0's path.
#pragma once

#include <string>
#include <vector>

#include "device/discovery/DeviceDiscovery.h"

class CDeviceListModel {
public:
    struct Item {
        std::wstring text; // the description, or "(Unnamed DFU device)"
        std::wstring path; // upper case
    };

    // Replaces the items with the present devices. The selected device stays selected when
    // it is still present (found by its path), otherwise item 0 is; nothing on an empty list.
    void Rebuild(const std::vector<velora::discovery::DeviceInterface>& present);
    // Removes every item and the selection.
    void Clear();

    int GetCount() const { return static_cast<int>(m_items.size()); }
    const Item& GetItem(int nIndex) const { return m_items.at(static_cast<size_t>(nIndex)); }
    // The selected index, -1 for none.
    int GetCurSel() const { return m_nSelected; }
    // Selects nIndex; an index outside the list clears the selection.
    void SetCurSel(int nIndex);
    // The device "UPGRADE" upgrades: item 0, whatever is selected; empty when none is listed.
    std::wstring UpgradePath() const;

private:
    std::vector<Item> m_items;
    int m_nSelected = -1;
};
