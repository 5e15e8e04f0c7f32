#include "skin/UIDialog.h"

#include "framework/Gdi.h"
#include "skin/SkinImage.h"

namespace {

const wchar_t DEFAULT_FOLDER[] = L".\\res\\";
const wchar_t BACKGROUND_FILE[] = L"dlgbk.png";
const wchar_t CLOSE_FOLDER[] = L".\\res\\close\\";
const wchar_t MIN_FOLDER[] = L".\\res\\min\\";

constexpr int CLOSE_RIGHT_MARGIN = 10;
constexpr int CAPTION_TOP = 8;
constexpr int REGION_LEFT = 8;
constexpr int REGION_TOP = 8;
constexpr int REGION_RIGHT_INSET = 3;
constexpr int REGION_BOTTOM_INSET = 3;
constexpr int REGION_ELLIPSE = 10;

SIZE ImageSize(const CUIButton* pButton)
{
    if (!pButton)
        return SIZE{0, 0};
    const CImage& image = pButton->GetImage(CUIButton::ImageState::Normal);
    return SIZE{image.GetWidth(), image.GetHeight()};
}

} // namespace

CUIDialog::CUIDialog(UINT nIDTemplate, const std::wstring& strSkinFolder) : CDialogEx(nIDTemplate)
{
    LoadSkin(strSkinFolder);
}

CUIDialog::~CUIDialog()
{
    m_pBtnClose.reset();
    m_pBtnMin.reset();
    m_imgBackground.Destroy();
}

int CUIDialog::LoadSkin(const std::wstring& strSkinFolder)
{
    const std::wstring folder =
        strSkinFolder.empty() ? std::wstring(DEFAULT_FOLDER) : strSkinFolder;
    if (!LoadSkinImage(m_imgBackground, folder + BACKGROUND_FILE))
        return -1;
    // The caption buttons' pictures are fixed; they do not follow the dialog's folder.
    m_pBtnClose = std::make_unique<CUIButton>(CLOSE_FOLDER, FALSE);
    m_pBtnMin = std::make_unique<CUIButton>(MIN_FOLDER, FALSE);
    return 0;
}

void CUIDialog::LayoutCaptionButtons(const RECT& rcClient, SIZE sizeClose, SIZE sizeMin,
                                     RECT& rcClose, RECT& rcMin)
{
    rcClose.right = rcClient.right - CLOSE_RIGHT_MARGIN;
    rcClose.left = rcClose.right - sizeClose.cx;
    rcClose.top = rcClient.top + CAPTION_TOP;
    rcClose.bottom = rcClose.top + sizeClose.cy;

    // Directly left of the close button and always as high as it.
    rcMin.right = rcClose.left;
    rcMin.left = rcMin.right - sizeMin.cx;
    rcMin.top = rcClose.top;
    rcMin.bottom = rcClose.bottom;
}

BOOL CUIDialog::OnInitDialog()
{
    CDialogEx::OnInitDialog();
    ModifyStyle(0, WS_MINIMIZEBOX);

    RECT rcClient;
    GetClientRect(&rcClient);
    // Without a background there are no caption button objects; the dialog still comes
    // up, with its standard background and the rounded outline.
    CreateCaptionButtons(rcClient);
    SetRoundRegion();
    return TRUE;
}

void CUIDialog::CreateCaptionButtons(const RECT& rcClient)
{
    if (!m_pBtnClose || !m_pBtnMin)
        return;
    RECT rcClose;
    RECT rcMin;
    LayoutCaptionButtons(rcClient, ImageSize(m_pBtnClose.get()), ImageSize(m_pBtnMin.get()),
                         rcClose, rcMin);
    const DWORD dwStyle = WS_CHILD | WS_VISIBLE | BS_OWNERDRAW;
    // A button that cannot be created is left out; the dialog works without it.
    m_pBtnClose->Create(L"close", dwStyle, rcClose, m_hWnd, IDC_UI_CLOSE);
    m_pBtnMin->Create(L"min", dwStyle, rcMin, m_hWnd, IDC_UI_MIN);
}

RECT CUIDialog::RegionCorners(SIZE sizeWindow, const RECT& rcClientInWindow)
{
    // A rounded region ends one pixel inside its right and bottom coordinates: one more
    // keeps the window's last column and row.
    RECT rc;
    rc.left = rcClientInWindow.left <= 0 ? REGION_LEFT : 0;
    rc.top = rcClientInWindow.top <= 0 ? REGION_TOP : 0;
    rc.right = rcClientInWindow.right >= sizeWindow.cx ? sizeWindow.cx - REGION_RIGHT_INSET
                                                       : sizeWindow.cx + 1;
    rc.bottom = rcClientInWindow.bottom >= sizeWindow.cy ? sizeWindow.cy - REGION_BOTTOM_INSET
                                                         : sizeWindow.cy + 1;
    return rc;
}

void CUIDialog::SetRoundRegion()
{
    RECT rcWindow;
    RECT rcClient;
    POINT ptClient{0, 0};
    if (!GetWindowRect(&rcWindow) || !GetClientRect(&rcClient) || !ClientToScreen(&ptClient))
        return;
    RECT rcClientInWindow = rcClient;
    ::OffsetRect(&rcClientInWindow, ptClient.x - rcWindow.left, ptClient.y - rcWindow.top);
    const RECT rc = RegionCorners(
        SIZE{rcWindow.right - rcWindow.left, rcWindow.bottom - rcWindow.top}, rcClientInWindow);

    CRgn region;
    if (!region.CreateRoundRectRgn(rc.left, rc.top, rc.right, rc.bottom, REGION_ELLIPSE,
                                   REGION_ELLIPSE))
        return;
    // The window owns the region once it accepted it.
    if (SetWindowRgn(region, TRUE))
        region.Detach();
}

LRESULT CUIDialog::OnNcHitTest(POINT /*ptScreen: the default hit test reads it*/)
{
    const LRESULT lHit = DefWindowProc();
    return lHit == HTCLIENT ? HTCAPTION : lHit;
}

BOOL CUIDialog::OnEraseBkgnd(HDC hDC)
{
    if (m_imgBackground.IsNull() || !hDC) {
        SetMsgHandled(FALSE); // the standard dialog background
        return FALSE;
    }
    CDC memDC;
    if (!memDC.CreateCompatibleDC(hDC)) {
        SetMsgHandled(FALSE);
        return FALSE;
    }
    CSelectObject selectBitmap(memDC, static_cast<HBITMAP>(m_imgBackground));
    if (!selectBitmap.IsSelected()) {
        SetMsgHandled(FALSE);
        return FALSE;
    }
    RECT rcClient;
    GetClientRect(&rcClient);
    ::SetStretchBltMode(hDC, COLORONCOLOR);
    // A plain copy: premultiplied colours as they are, transparent pixels black; the
    // window region hides the margin and the corners.
    ::StretchBlt(hDC, 0, 0, rcClient.right - rcClient.left, rcClient.bottom - rcClient.top, memDC,
                 0, 0, m_imgBackground.GetWidth(), m_imgBackground.GetHeight(), SRCCOPY);
    return TRUE;
}

void CUIDialog::OnMinClicked()
{
    PostMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
}

void CUIDialog::OnCloseClicked()
{
    PostMessage(WM_CLOSE, 0, 0);
}
