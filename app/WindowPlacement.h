// Where the program's dialogs appear. The templates place them at (0, 0); like the usual
// dialog frameworks, a dialog that its initialisation did not move is centred instead: over
// its owner, or on the work area of its screen when it has none.
#pragma once

#include <windows.h>

void CenterDialog(HWND hDlg);
