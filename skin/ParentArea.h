#pragma once
// Repainting what lies beneath a see-through control.

#include <windows.h>

// Invalidates, with erasing, the part of the parent's client area that hWndChild covers,
// so the parent paints its background there again and the child is drawn over it anew.
void InvalidateParentArea(HWND hWndChild);
