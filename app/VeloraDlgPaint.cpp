// CVeloraDlg: the instructions panel, and the icon of the minimised window.
#include "app/VeloraDlg.h"

namespace {

constexpr COLORREF PANEL_FILL = RGB(240, 240, 240);
constexpr COLORREF PANEL_OUTLINE = RGB(200, 200, 200);
constexpr int PANEL_CORNER = 10;
constexpr COLORREF LINE_COLOUR = RGB(0, 128, 128);
// Client coordinates of the dialog, not offsets within the panel: moving the panel's frame leaves
// the text where it is.
constexpr int LINE_X = 50;
constexpr int FIRST_LINE_Y = 160;
constexpr int LINE_GAP = 2;

constexpr const wchar_t* INSTRUCTIONS[] = {
    L"1. Press the upgrade button on the device.",
    L"2. Connect the device via USB cable to the PC.",
    L"3. Click <Select File> and select the Firmware file.",
    L"4. Press <UPGRADE>.",
};

} // namespace

void CVeloraDlg::OnPaint()
{
    if (IsIconic()) {
        PaintIcon();
    } else {
        PaintInstructionsPanel();
    }
}

void CVeloraDlg::PaintIcon()
{
    CPaintDC dc(m_hWnd);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.m_hDC), 0);

    const int cxIcon = ::GetSystemMetrics(SM_CXICON);
    const int cyIcon = ::GetSystemMetrics(SM_CYICON);
    RECT rect;
    GetClientRect(&rect);
    // The + 1 rounds an odd gap up: a client width of 37 and an icon of 32 give x = 6 / 2 = 3.
    const int x = (rect.right - rect.left - cxIcon + 1) / 2;
    const int y = (rect.bottom - rect.top - cyIcon + 1) / 2;
    dc.DrawIcon(x, y, m_hIcon);
}

void CVeloraDlg::PaintInstructionsPanel()
{
    CPaintDC dc(m_hWnd);

    CBrush brush;
    CPen pen;
    // Without both objects nothing is drawn, not even the text.
    if (!brush.CreateSolidBrush(PANEL_FILL) || !pen.CreatePen(PS_SOLID, 1, PANEL_OUTLINE))
        return;

    // The hidden group box only gives the panel its place and size.
    RECT rcPanel = {};
    const HWND hFrame = GetDlgItem(IDC_PANEL_FRAME);
    // The client rectangle is relative to the frame, so its two corners are mapped to the dialog's
    // coordinates. Without a frame the rectangle stays empty and the text is still drawn.
    if (hFrame != nullptr) {
        ::GetClientRect(hFrame, &rcPanel);
        ::MapWindowPoints(hFrame, m_hWnd, reinterpret_cast<POINT*>(&rcPanel), 2);
    }
    {
        CSelectObject selectBrush(dc, brush);
        CSelectObject selectPen(dc, pen);
        dc.RoundRect(rcPanel, PANEL_CORNER, PANEL_CORNER);
    }

    CFont font;
    // The size counts tenths of a point, so 100 asks for 10 points.
    font.CreatePointFont(100, L"微软雅黑");
    CSelectObject selectFont(dc, font); // nothing selected when the font was not created

    // One letter's height spaces all the lines: with cy = 16 they start at y = 160, 178, 196 and
    // 214.
    const int cy = dc.GetTextExtent(L"I", 1).cy;
    dc.SetTextColor(LINE_COLOUR);
    // Lets the panel's fill show behind the letters.
    dc.SetBkMode(TRANSPARENT);
    int y = FIRST_LINE_Y;
    for (const wchar_t* pszLine : INSTRUCTIONS) {
        dc.TextOut(LINE_X, y, pszLine, static_cast<int>(wcslen(pszLine)));
        y += cy + LINE_GAP;
    }
}
