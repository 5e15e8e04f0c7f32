#pragma once
// Classes: CUIDialog — the base of the skinned dialogs: a background picture stretched
// over the whole client area, a rounded window region, close and minimise picture
// buttons at the top right, and dragging by any free point of the client area.
//
// Derived dialogs chain their map to CUIDialog's and, when they override OnInitDialog,
// call CUIDialog::OnInitDialog first.

#include <windows.h>

#include <memory>
#include <string>

#include "framework/Dialog.h"
#include "framework/Image.h"
#include "skin/UIButton.h"

#define IDC_UI_MIN 80
#define IDC_UI_CLOSE 81

class CUIDialog : public CDialogEx {
public:
    // strSkinFolder: where "dlgbk.png" lies, ending with a backslash; empty for ".\res\".
    CUIDialog(UINT nIDTemplate, const std::wstring& strSkinFolder);
    ~CUIDialog() override;

    // Caption button rectangles for a client rectangle and the two normal pictures'
    // sizes: the close button 10 px from the right and 8 px from the top, the minimise
    // button directly left of it with the close button's height.
    static void LayoutCaptionButtons(const RECT& rcClient, SIZE sizeClose, SIZE sizeMin,
                                     RECT& rcClose, RECT& rcMin);

    // The corners of the rounded window region, in window coordinates, for a window of
    // sizeWindow whose client area lies at rcClientInWindow. Where the client area reaches
    // the window's edge, the region starts 8 px in at the left and top and ends 3 px short
    // at the right and bottom, hiding the background picture's margin; where a caption or
    // frame lies between them, the window's own edge is kept, so a dialog with a caption
    // (the About box) shows it whole.
    static RECT RegionCorners(SIZE sizeWindow, const RECT& rcClientInWindow);

    BOOL OnInitDialog() override;

    BEGIN_MSG_MAP(CUIDialog)
    MSG_WM_NCHITTEST(OnNcHitTest)
    MSG_WM_ERASEBKGND(OnEraseBkgnd)
    BN_CLICKED_HANDLER(IDC_UI_MIN, OnMinClicked)
    BN_CLICKED_HANDLER(IDC_UI_CLOSE, OnCloseClicked)
    CHAIN_MSG_MAP(CDialogEx)
    END_MSG_MAP()

protected:
    // Loads the background and creates the caption button objects; 0, or -1 when the
    // background cannot be loaded (then no caption buttons exist).
    int LoadSkin(const std::wstring& strSkinFolder);

    LRESULT OnNcHitTest(POINT ptScreen);
    BOOL OnEraseBkgnd(HDC hDC);
    void OnMinClicked();
    void OnCloseClicked();

    CImage m_imgBackground;
    std::unique_ptr<CUIButton> m_pBtnClose;
    std::unique_ptr<CUIButton> m_pBtnMin;

private:
    void CreateCaptionButtons(const RECT& rcClient);
    void SetRoundRegion();
};
