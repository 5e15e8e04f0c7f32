/*
 * Turns a discovery result into a sorted list and carries the selection across by path, since
 * indexes shift as devices come and go. Every method here that changes the list or the selection
 * leaves the selection at -1 or at a valid index, which Rebuild relies on when it reads the old
 * item.
 */
#include "app/DeviceListModel.h"

#include <windows.h>

#include <algorithm>

namespace {

constexpr wchar_t UNNAMED_DEVICE[] = L"(Unnamed DFU device)";

// The order of a sorted combo box: by text, without regard to case, in the user's locale.
bool SortsBefore(const CDeviceListModel::Item& a, const CDeviceListModel::Item& b)
{
    return ::CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.text.c_str(), -1,
                            b.text.c_str(), -1) == CSTR_LESS_THAN;
}

} // namespace

void CDeviceListModel::Rebuild(const std::vector<velora::discovery::DeviceInterface>& present)
{
    // Copied before the clear below destroys the item that holds it.
    const std::wstring strSelectedPath =
        m_nSelected >= 0 ? m_items[static_cast<size_t>(m_nSelected)].path : L"";
    const bool bRemembered = m_nSelected >= 0;

    m_items.clear();
    for (const velora::discovery::DeviceInterface& itf : present) {
        m_items.push_back({itf.description ? *itf.description : UNNAMED_DEVICE,
                           velora::discovery::UpperCasePath(itf.path)});
    }
    // Stable, so devices with equal descriptions keep their discovery order, which decides which
    // one becomes item 0 for UpgradePath.
    std::stable_sort(m_items.begin(), m_items.end(), SortsBefore);

    m_nSelected = m_items.empty() ? -1 : 0;
    if (bRemembered) {
        const auto found = std::find_if(m_items.begin(), m_items.end(), [&](const Item& item) {
            return item.path == strSelectedPath;
        });
        if (found != m_items.end())
            m_nSelected = static_cast<int>(found - m_items.begin());
    }
}

void CDeviceListModel::Clear()
{
    m_items.clear();
    m_nSelected = -1;
}

void CDeviceListModel::SetCurSel(int nIndex)
{
    // With two items, 0 and 1 are kept, while 2 becomes -1.
    m_nSelected = nIndex >= 0 && nIndex < GetCount() ? nIndex : -1;
}

std::wstring CDeviceListModel::UpgradePath() const
{
    return m_items.empty() ? std::wstring() : m_items.front().path;
}
