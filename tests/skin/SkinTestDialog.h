#pragma once
// The skinned test dialog: a CUIDialog from the tests' template with the "UPGRADE" button
// and the progress bar bound, and access to what the tests look at.

#include <string>

#include "skin/UIDialog.h"
#include "skin/UIProgressCtrl.h"
#include "tests/skin/SkinTestIds.h"

class CSkinTestDlg : public CUIDialog {
public:
    explicit CSkinTestDlg(const std::wstring& strSkinFolder = L"", UINT nIDTemplate = IDD_SKIN_TEST)
        : CUIDialog(nIDTemplate, strSkinFolder), m_btnUpgrade(L"", TRUE)
    {}

    BEGIN_MSG_MAP(CSkinTestDlg)
    CHAIN_MSG_MAP(CUIDialog)
    END_MSG_MAP()

    CUIButton* CloseButton() const { return m_pBtnClose.get(); }
    CUIButton* MinButton() const { return m_pBtnMin.get(); }
    const CImage& Background() const { return m_imgBackground; }

    CUIButton m_btnUpgrade;
    CUIProgressCtrl m_progress;

protected:
    void DoDataExchange(CDataExchange* pDX) override
    {
        if (GetTemplateID() != IDD_SKIN_TEST)
            return;
        DDX_Control(pDX, IDC_SKIN_PROGRESS, m_progress);
        DDX_Control(pDX, IDC_SKIN_UPGRADE, m_btnUpgrade);
    }
};
