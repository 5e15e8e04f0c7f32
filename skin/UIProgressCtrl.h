#pragma once
// Classes: CUIProgressCtrl — a progress bar that paints itself: a flat green fill from
// the left edge and, above position 0, the position as "57%" in the top-left corner. No
// border and no background: where it is not filled, the dialog shows through. When the
// fill may shrink (a lower position, a new range), the parent repaints beneath the bar.

#include <windows.h>

#include "framework/Controls.h"

class CUIProgressCtrl : public CProgressCtrl {
public:
    // Right edge of the fill for a client rectangle, range and position; rcClient.left
    // when nothing is to be filled (empty range, position at or below 0).
    static LONG FillRight(const RECT& rcClient, int nLower, int nUpper, int nPos);
    // The painting of one frame onto hDC, reading nothing from the control.
    static void Paint(HDC hDC, const RECT& rcClient, int nLower, int nUpper, int nPos);

    BEGIN_MSG_MAP(CUIProgressCtrl)
    MSG_WM_ERASEBKGND(OnEraseBkgnd)
    MSG_WM_PAINT(OnPaint)
    MSG_WM_PRINTCLIENT(OnPrintClient)
    MSG_WM_NCPAINT(OnNcPaint)
    MESSAGE_HANDLER_EX(PBM_SETPOS, OnBarChange)
    MESSAGE_HANDLER_EX(PBM_DELTAPOS, OnBarChange)
    MESSAGE_HANDLER_EX(PBM_SETRANGE, OnBarChange)
    MESSAGE_HANDLER_EX(PBM_SETRANGE32, OnBarChange)
    CHAIN_MSG_MAP(CProgressCtrl)
    END_MSG_MAP()

protected:
    void PreSubclassWindow() override;

    BOOL OnEraseBkgnd(HDC /*hDC*/) { return FALSE; }
    void OnPaint();
    void OnPrintClient(HDC hDC, UINT uFlags);
    void OnNcPaint(HRGN /*hRgnUpdate*/) {}
    // A shorter fill would leave the old one standing, as the bar paints no background:
    // the parent repaints beneath the bar whenever the fill may have shrunk.
    LRESULT OnBarChange(UINT uMsg, WPARAM wParam, LPARAM lParam);

private:
    void PaintFromControl(HDC hDC) const;
};
