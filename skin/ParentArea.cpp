/*
 * Converts the child's screen rectangle to parent client coordinates; without a parent or a
 * rectangle, nothing is invalidated.
 */
#include "skin/ParentArea.h"

void InvalidateParentArea(HWND hWndChild)
{
    HWND hWndParent = ::GetParent(hWndChild);
    if (!hWndParent)
        return;
    RECT rc;
    if (!::GetWindowRect(hWndChild, &rc))
        return;
    ::MapWindowPoints(nullptr, hWndParent, reinterpret_cast<POINT*>(&rc), 2);
    ::InvalidateRect(hWndParent, &rc, TRUE);
}
