/*
 * Computes a centred position, then clamps it to the monitor's work area, so an owner near a
 * screen edge cannot push the dialog off it.
 */
#include "app/WindowPlacement.h"

#include <algorithm>

void CenterDialog(HWND hDlg)
{
    RECT rcDlg;
    if (!::GetWindowRect(hDlg, &rcDlg))
        return;

    MONITORINFO monitor = {};
    monitor.cbSize = sizeof(monitor);
    if (!::GetMonitorInfoW(::MonitorFromWindow(hDlg, MONITOR_DEFAULTTOPRIMARY), &monitor))
        return;
    const RECT& rcArea = monitor.rcWork;

    RECT rcCenter = rcArea;
    const HWND hOwner = ::GetWindow(hDlg, GW_OWNER);
    if (hOwner != nullptr && ::IsWindowVisible(hOwner) && !::IsIconic(hOwner)) {
        ::GetWindowRect(hOwner, &rcCenter);
    }

    const int cx = rcDlg.right - rcDlg.left;
    const int cy = rcDlg.bottom - rcDlg.top;
    // An owner from 100 to 500 and a dialog 200 wide give x = 200.
    int x = (rcCenter.left + rcCenter.right - cx) / 2;
    int y = (rcCenter.top + rcCenter.bottom - cy) / 2;
    // Keep it on the screen.
    x = std::max<int>(rcArea.left, std::min<int>(x, rcArea.right - cx));
    // The max is applied last, so a dialog taller than the area keeps its top edge visible.
    y = std::max<int>(rcArea.top, std::min<int>(y, rcArea.bottom - cy));
    ::SetWindowPos(hDlg, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
