#pragma once
// Classes: CUIButton — an owner-drawn push button that shows one of three pictures
// (normal, over, press) blended over what its parent painted beneath it, with the window
// text optionally centred on top.
//
// The pictures come from strImageFolder + "normal.png", "over.png" and "press.png"
// (".\res\button\" for an empty folder), decoded once by the constructor. A button can be
// bound to a dialog control (DDX_Control) or create its own window (Create); either way
// it becomes owner-drawn. The picture is always blended over a fresh background: a state
// change (press, focus) has the parent repaint beneath the button, as hovering does.

#include <windows.h>

#include <string>

#include "framework/Controls.h"
#include "framework/Image.h"

class CUIButton : public CButton {
public:
    CUIButton(const std::wstring& strImageFolder, BOOL bDrawText);
    ~CUIButton() override;

    enum class ImageState { Normal, Over, Press };
    // Which picture a paint shows for the draw-item state bits and the hover flag.
    static ImageState ChooseImage(UINT nItemState, bool bHover);

    // Attributes
    const CImage& GetImage(ImageState state) const;
    bool IsHover() const { return m_bHover; }
    BOOL IsTrackingNeeded() const { return m_bNeedTrack; }

    // Overridables
    void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) override;

    BEGIN_MSG_MAP(CUIButton)
    MSG_WM_ERASEBKGND(OnEraseBkgnd)
    MSG_OCM_CTLCOLOR(OnReflectedCtlColor)
    MSG_WM_MOUSEMOVE(OnMouseMove)
    MSG_WM_MOUSEHOVER(OnMouseHover)
    MSG_WM_MOUSELEAVE(OnMouseLeave)
    CHAIN_MSG_MAP(CButton)
    END_MSG_MAP()

protected:
    void PreSubclassWindow() override;

    BOOL OnEraseBkgnd(HDC hDC);
    HBRUSH OnReflectedCtlColor(HDC hDC, HWND hWndCtl);
    void OnMouseMove(UINT nFlags, POINT point);
    void OnMouseHover(UINT nFlags, POINT point);
    void OnMouseLeave();

    bool m_bHover = false;
    BOOL m_bNeedTrack = TRUE;
    CImage m_imgNormal;
    CImage m_imgOver;
    CImage m_imgPress;
    BOOL m_bDrawText;

private:
    // Blends the chosen picture over the item rectangle of hDC.
    void DrawImage(HDC hDC, int nWidth, int nHeight, const CImage& image) const;
    void DrawText(HDC hDC, int nWidth, int nHeight, UINT nItemState) const;
};
