#include "skin/UIButton.h"

#include <commctrl.h>

#include "framework/Gdi.h"
#include "skin/ParentArea.h"
#include "skin/SkinImage.h"

namespace {

constexpr DWORD HOVER_TIME_MS = 10;
constexpr BYTE CONSTANT_ALPHA = 230;
constexpr int FONT_TENTHS_OF_POINT = 100;
const wchar_t FONT_FACE[] = L"\u5FAE\u8F6F\u96C5\u9ED1"; // the YaHei face's Chinese name
constexpr COLORREF TEXT_COLOR = RGB(50, 50, 50);
constexpr COLORREF DISABLED_TEXT_COLOR = RGB(180, 180, 180);
constexpr int PRESS_SHIFT = 2;
const wchar_t DEFAULT_FOLDER[] = L".\\res\\button\\";

} // namespace

CUIButton::CUIButton(const std::wstring& strImageFolder, BOOL bDrawText) : m_bDrawText(bDrawText)
{
    const std::wstring folder =
        strImageFolder.empty() ? std::wstring(DEFAULT_FOLDER) : strImageFolder;
    // A missing picture leaves that state without an image of its own.
    LoadSkinImage(m_imgNormal, folder + L"normal.png");
    LoadSkinImage(m_imgOver, folder + L"over.png");
    LoadSkinImage(m_imgPress, folder + L"press.png");
}

CUIButton::~CUIButton()
{
    m_imgPress.Destroy();
    m_imgOver.Destroy();
    m_imgNormal.Destroy();
}

CUIButton::ImageState CUIButton::ChooseImage(UINT nItemState, bool bHover)
{
    if (nItemState & ODS_SELECTED)
        return ImageState::Press;
    if (nItemState & ODS_FOCUS)
        return bHover ? ImageState::Over : ImageState::Normal;
    if (nItemState & ODS_DISABLED)
        return ImageState::Over;
    return bHover ? ImageState::Over : ImageState::Normal;
}

const CImage& CUIButton::GetImage(ImageState state) const
{
    switch (state) {
    case ImageState::Press:
        return m_imgPress;
    case ImageState::Over:
        return m_imgOver;
    default:
        return m_imgNormal;
    }
}

void CUIButton::PreSubclassWindow()
{
    CButton::PreSubclassWindow();
    ModifyStyle(0, BS_OWNERDRAW);
}

void CUIButton::DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct)
{
    if (!lpDrawItemStruct || !lpDrawItemStruct->hDC)
        return;
    // A press or focus change alone would blend the new picture over the old one, and
    // what the old one left beneath would show through: the parent paints its background
    // there again instead, and the full repaint that follows draws the button anew.
    const UINT nAction = lpDrawItemStruct->itemAction;
    if ((nAction & (ODA_SELECT | ODA_FOCUS)) && !(nAction & ODA_DRAWENTIRE) && m_hWnd &&
        GetParent()) {
        InvalidateParentArea(m_hWnd);
        return;
    }

    const RECT& rcItem = lpDrawItemStruct->rcItem;
    const int nWidth = rcItem.right - rcItem.left;
    const int nHeight = rcItem.bottom - rcItem.top;
    if (nWidth <= 0 || nHeight <= 0)
        return;

    DrawImage(lpDrawItemStruct->hDC, nWidth, nHeight,
              GetImage(ChooseImage(lpDrawItemStruct->itemState, m_bHover)));
    if (m_bDrawText)
        DrawText(lpDrawItemStruct->hDC, nWidth, nHeight, lpDrawItemStruct->itemState);
}

void CUIButton::DrawImage(HDC hDC, int nWidth, int nHeight, const CImage& image) const
{
    // A state without a picture shows what lies beneath.
    if (image.IsNull())
        return;

    // A 32-bit bitmap of our own keeps the picture's alpha bytes whatever the depth of
    // the item DC.
    CBitmap bitmap;
    if (!bitmap.CreateDIBSection32(nWidth, nHeight))
        return;
    CDC memDC;
    if (!memDC.CreateCompatibleDC(hDC))
        return;
    CSelectObject selectBitmap(memDC, bitmap);
    if (!selectBitmap.IsSelected())
        return;

    const RECT rcDest{0, 0, nWidth, nHeight};
    image.Draw(memDC, rcDest);

    BLENDFUNCTION blend{};
    blend.BlendOp = AC_SRC_OVER;
    blend.BlendFlags = 0;
    blend.SourceConstantAlpha = CONSTANT_ALPHA;
    // Pictures without alpha carry no alpha byte: they are blended as opaque ones.
    blend.AlphaFormat = image.GetBPP() == 32 ? AC_SRC_ALPHA : 0;
    ::AlphaBlend(hDC, 0, 0, nWidth, nHeight, memDC, 0, 0, nWidth, nHeight, blend);
}

void CUIButton::DrawText(HDC hDC, int nWidth, int nHeight, UINT nItemState) const
{
    const std::wstring text = m_hWnd ? GetWindowText() : std::wstring();

    CFont font;
    font.CreatePointFont(FONT_TENTHS_OF_POINT, FONT_FACE);
    CSelectObject selectFont(hDC, font);

    const SIZE size = CDCHandle(hDC).GetTextExtent(text);
    int x = (nWidth - size.cx) / 2;
    int y = (nHeight - size.cy) / 2;
    if (nItemState & ODS_SELECTED) {
        x += PRESS_SHIFT;
        y += PRESS_SHIFT;
    }
    ::SetTextColor(hDC, (nItemState & ODS_DISABLED) ? DISABLED_TEXT_COLOR : TEXT_COLOR);
    ::SetBkMode(hDC, TRANSPARENT);
    ::TextOutW(hDC, x, y, text.c_str(), static_cast<int>(text.size()));
}

BOOL CUIButton::OnEraseBkgnd(HDC /*hDC*/)
{
    return TRUE; // the parent's pixels stay beneath the button
}

HBRUSH CUIButton::OnReflectedCtlColor(HDC hDC, HWND hWndCtl)
{
    if (hWndCtl != m_hWnd) {
        SetMsgHandled(FALSE);
        return nullptr;
    }
    ::SetBkMode(hDC, TRANSPARENT);
    return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
}

void CUIButton::OnMouseMove(UINT /*nFlags*/, POINT /*point*/)
{
    DefWindowProc();
    if (m_bNeedTrack) {
        TRACKMOUSEEVENT tme{};
        tme.cbSize = sizeof(tme);
        tme.dwFlags = TME_HOVER | TME_LEAVE;
        tme.hwndTrack = m_hWnd;
        tme.dwHoverTime = HOVER_TIME_MS;
        ::_TrackMouseEvent(&tme);
        m_bNeedTrack = FALSE;
    }
}

void CUIButton::OnMouseHover(UINT /*nFlags*/, POINT /*point*/)
{
    m_bHover = true;
    InvalidateParentArea(m_hWnd);
    DefWindowProc();
}

void CUIButton::OnMouseLeave()
{
    m_bHover = false;
    m_bNeedTrack = TRUE;
    InvalidateParentArea(m_hWnd);
    DefWindowProc();
}
