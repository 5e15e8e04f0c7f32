// Classes: CAboutDlg — the About box, opened from the main window's window menu. It wears
// the skin of the main dialog (background from .\res\, close and minimise buttons);
// "确定", Enter, Esc and the skin's close button end it.
#pragma once

#include "app/WindowPlacement.h"
#include "app/resource.h"
#include "skin/UIDialog.h"

class CAboutDlg : public CUIDialog {
public:
    CAboutDlg() : CUIDialog(IDD_ABOUTBOX, L"") {}

    // The skinned frame's initialisation, then centred over the main dialog.
    BOOL OnInitDialog() override
    {
        const BOOL bResult = CUIDialog::OnInitDialog();
        CenterDialog(m_hWnd);
        return bResult;
    }

    BEGIN_MSG_MAP(CAboutDlg)
    CHAIN_MSG_MAP(CUIDialog)
    END_MSG_MAP()
};
