#include "skin/UIProgressCtrl.h"

#include <climits>
#include <cstdio>

#include "framework/Gdi.h"
#include "skin/ParentArea.h"

namespace {

constexpr COLORREF FILL_COLOR = RGB(0, 255, 0);
constexpr COLORREF TEXT_COLOR = RGB(100, 100, 100);
// Style bits added when the control is bound: those of the owner-draw value 0x000B that
// leave a progress bar's behaviour alone (PBS_SMOOTH and the unused 0x0002). The painting
// reads none of them. PBS_MARQUEE (0x0008) is left out: a marquee bar ignores PBM_SETPOS,
// so its position would stay 0 and the fill would never show.
constexpr DWORD ADDED_STYLE = 0x000B & ~static_cast<DWORD>(PBS_MARQUEE);

} // namespace

LONG CUIProgressCtrl::FillRight(const RECT& rcClient, int nLower, int nUpper, int nPos)
{
    // An empty range has no scale; a fill computed from it would be meaningless.
    if (nUpper == nLower)
        return rcClient.left;
    const double scale = static_cast<double>(rcClient.right - rcClient.left) /
        (static_cast<double>(nUpper) - static_cast<double>(nLower));
    const double right = static_cast<double>(nPos) * scale;
    // Truncation toward zero; values beyond LONG's range are clamped, as they are
    // clipped away in any case.
    if (right >= static_cast<double>(LONG_MAX))
        return LONG_MAX;
    if (right <= static_cast<double>(LONG_MIN))
        return LONG_MIN;
    return static_cast<LONG>(right);
}

void CUIProgressCtrl::Paint(HDC hDC, const RECT& rcClient, int nLower, int nUpper, int nPos)
{
    // No background of its own: what lies beneath stays where nothing is filled.
    RECT rcFill = rcClient;
    rcFill.right = FillRight(rcClient, nLower, nUpper, nPos);
    if (rcFill.right > rcFill.left) {
        CBrush brush;
        if (brush.CreateSolidBrush(FILL_COLOR))
            ::FillRect(hDC, &rcFill, brush);
    }

    if (nPos > 0) {
        wchar_t text[16];
        const int nLength = std::swprintf(text, sizeof(text) / sizeof(text[0]), L"%d%%", nPos);
        ::SetTextColor(hDC, TEXT_COLOR);
        ::SetBkMode(hDC, TRANSPARENT);
        if (nLength > 0)
            ::TextOutW(hDC, 0, 0, text, nLength);
    }
}

void CUIProgressCtrl::PreSubclassWindow()
{
    CProgressCtrl::PreSubclassWindow();
    ModifyStyle(0, ADDED_STYLE);
}

void CUIProgressCtrl::PaintFromControl(HDC hDC) const
{
    RECT rc;
    GetClientRect(&rc);
    int nLower = 0;
    int nUpper = 0;
    GetRange(nLower, nUpper);
    Paint(hDC, rc, nLower, nUpper, GetPos());
}

void CUIProgressCtrl::OnPaint()
{
    CPaintDC dc(m_hWnd);
    if (!dc.IsNull())
        PaintFromControl(dc);
}

void CUIProgressCtrl::OnPrintClient(HDC hDC, UINT /*uFlags*/)
{
    if (hDC)
        PaintFromControl(hDC);
}

LRESULT CUIProgressCtrl::OnBarChange(UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    const int nOldPos = GetPos();
    const LRESULT lResult = DefWindowProc(uMsg, wParam, lParam);
    const bool bRangeChanged = uMsg != PBM_SETPOS && uMsg != PBM_DELTAPOS;
    if (bRangeChanged || GetPos() < nOldPos)
        InvalidateParentArea(m_hWnd);
    return lResult;
}
