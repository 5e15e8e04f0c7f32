// CUIDialog: background, caption buttons, window region, hit test, commands, missing files.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <string>

#include "tests/framework/TestPng.h"
#include "tests/framework/TestSupport.h"
#include "tests/skin/SkinTestDialog.h"

namespace {

using testpng::Rgba;
using testsupport::Bgra;
using testsupport::ScratchDir;
using testsupport::TestDib;

// Describes the skin to write; the defaults give a complete one. The normal pictures differ in
// height (14 and 18), so a test can see whose height the minimise button takes.
struct SkinFiles {
    bool background = true;
    SIZE closeNormal{20, 14}; // cx 0: file missing
    SIZE minNormal{16, 18};
};

// Lays out res\ in the scratch folder (the current directory).
void WriteSkin(const ScratchDir& dir, const SkinFiles& files)
{
    dir.MakeDir(L"res\\close");
    dir.MakeDir(L"res\\min");
    if (files.background) {
        // Quadrants: red, green / blue, white at half alpha.
        testpng::Write(
            dir.path() + L"res\\dlgbk.png", 2, 2,
            {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 128}});
    }
    const std::pair<const wchar_t*, SIZE> buttons[] = {{L"res\\close\\", files.closeNormal},
                                                       {L"res\\min\\", files.minNormal}};
    for (const auto& [folder, size] : buttons) {
        // A width of 0 leaves out the normal picture alone. The other two are still written, at 9
        // x 9, so a button that took its size from one of them would be noticed.
        if (size.cx > 0)
            testpng::WriteSolid(dir.path() + folder + L"normal.png", size.cx, size.cy,
                                Rgba{200, 60, 60, 255});
        testpng::WriteSolid(dir.path() + folder + L"over.png", 9, 9, Rgba{60, 200, 60, 255});
        testpng::WriteSolid(dir.path() + folder + L"press.png", 9, 9, Rgba{60, 60, 200, 255});
    }
}

// Gives the child's rectangle in the parent's client coordinates, the system the caption layout is
// computed in.
RECT ChildRect(const CWnd& parent, HWND hWndChild)
{
    RECT rc{};
    ::GetWindowRect(hWndChild, &rc);
    parent.ScreenToClient(&rc);
    return rc;
}

class DialogFrameTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_WIN95_CLASSES};
        ::InitCommonControlsEx(&icc);
    }
    // The pictures are read when the dialog is constructed, from folders relative to the current
    // directory. So this folder exists first, and the tests call WriteSkin before they create a
    // dialog object.
    ScratchDir m_dir;
};

TEST_F(DialogFrameTest, CaptionButtonsSitAtTheTopRightWithTheCloseButtonsHeight)
{
    struct Case {
        SkinFiles files;
        SIZE close, min; // expected sizes
    };
    // The close button takes its size from its normal picture. The minimise button takes its width
    // from its own picture and its height from the close button: 16 x 18 beside 20 x 14 becomes 16
    // x 14.
    const Case cases[] = {
        {{true, {20, 14}, {16, 18}}, {20, 14}, {16, 14}}, // min takes the close button's height
        {{true, {20, 14}, {0, 0}}, {20, 14}, {0, 14}},    // min picture missing: zero width
        {{true, {0, 0}, {16, 18}}, {0, 0}, {16, 0}},      // close missing: min in its place, flat
    };
    for (const Case& c : cases) {
        // A new folder for each case, so the cases with a missing picture do not find the files of
        // the one before.
        ScratchDir dir;
        WriteSkin(dir, c.files);
        CSkinTestDlg dlg;
        ASSERT_TRUE(dlg.Create());
        RECT rcClient;
        dlg.GetClientRect(&rcClient);
        HWND hWndClose = dlg.GetDlgItem(IDC_UI_CLOSE);
        HWND hWndMin = dlg.GetDlgItem(IDC_UI_MIN);
        ASSERT_NE(hWndClose, nullptr);
        ASSERT_NE(hWndMin, nullptr);
        const RECT rcClose = ChildRect(dlg, hWndClose);
        const RECT rcMin = ChildRect(dlg, hWndMin);
        EXPECT_EQ(rcClose.right, rcClient.right - 10);
        EXPECT_EQ(rcClose.top, 8);
        EXPECT_EQ(rcClose.right - rcClose.left, c.close.cx);
        EXPECT_EQ(rcClose.bottom - rcClose.top, c.close.cy);
        // The two buttons touch: the right edge of minimise is the left edge of close. With a
        // close button of zero width, minimise therefore ends 10 pixels from the client edge.
        EXPECT_EQ(rcMin.right, rcClose.left);
        EXPECT_EQ(rcMin.top, 8);
        EXPECT_EQ(rcMin.right - rcMin.left, c.min.cx);
        EXPECT_EQ(rcMin.bottom - rcMin.top, c.min.cy);

        wchar_t text[16] = {};
        ::GetWindowTextW(hWndClose, text, 16);
        EXPECT_STREQ(text, L"close");
        ::GetWindowTextW(hWndMin, text, 16);
        EXPECT_STREQ(text, L"min");
        // The window must be attached to the very button object that the dialog holds.
        EXPECT_EQ(CWnd::FromHandlePermanent(hWndClose), dlg.CloseButton());
        EXPECT_EQ(::GetWindowLongPtrW(hWndClose, GWL_STYLE) & BS_TYPEMASK, BS_OWNERDRAW);
        dlg.DestroyWindow();
    }
}

TEST_F(DialogFrameTest, WindowRegionIsTheInsetRoundedRectangle)
{
    WriteSkin(m_dir, {});
    CSkinTestDlg dlg;
    ASSERT_TRUE(dlg.Create());
    RECT rcClient;
    dlg.GetClientRect(&rcClient);
    EXPECT_TRUE(dlg.GetStyle() & WS_MINIMIZEBOX);

    CRgn region;
    // GetWindowRgn copies into a region that already exists, so an empty one is created first. It
    // returns ERROR when the window has no region.
    ASSERT_TRUE(region.CreateRectRgn(0, 0, 0, 0));
    ASSERT_NE(::GetWindowRgn(dlg.m_hWnd, region), ERROR);
    CRgn expected;
    // Insets of 8 at the left and top and 3 at the right and bottom, with corners rounded by a 10
    // x 10 ellipse. These are the values RegionCorners gives when the client area fills the
    // window.
    ASSERT_TRUE(expected.CreateRoundRectRgn(8, 8, rcClient.right - 3, rcClient.bottom - 3, 10, 10));
    RECT box, expectedBox;
    ::GetRgnBox(region, &box);
    ::GetRgnBox(expected, &expectedBox);
    EXPECT_TRUE(::EqualRect(&box, &expectedBox));
    EXPECT_EQ(box.left, 8);
    EXPECT_EQ(box.top, 8);
    // The platform's rounded regions end one pixel inside their right and bottom coordinates.
    EXPECT_LE(box.right, rcClient.right - 3);
    EXPECT_LE(box.bottom, rcClient.bottom - 3);
    EXPECT_GE(box.right, rcClient.right - 4);
    EXPECT_GE(box.bottom, rcClient.bottom - 4);
    // The corner points of the box are cut off by the rounding, while the middles of the edges
    // below belong to the region.
    EXPECT_FALSE(::PtInRegion(region, 8, 8));
    EXPECT_FALSE(::PtInRegion(region, rcClient.right - 4, rcClient.bottom - 4));
    EXPECT_TRUE(::PtInRegion(region, rcClient.right / 2, 8));
    EXPECT_TRUE(::PtInRegion(region, 8, rcClient.bottom / 2));
    EXPECT_TRUE(::PtInRegion(region, rcClient.right / 2, rcClient.bottom / 2));
    dlg.DestroyWindow();
}

TEST_F(DialogFrameTest, DialogWithCaptionAndFrameStaysWhole)
{
    WriteSkin(m_dir, {});
    // Uses the template with a caption and a frame, where insets would cut into the frame or into
    // the client area.
    CSkinTestDlg dlg(L"", IDD_SKIN_TEST_FRAMED);
    ASSERT_TRUE(dlg.Create());
    RECT rcWindow;
    dlg.GetWindowRect(&rcWindow);
    const int width = rcWindow.right - rcWindow.left;
    const int height = rcWindow.bottom - rcWindow.top;

    CRgn region;
    ASSERT_TRUE(region.CreateRectRgn(0, 0, 0, 0));
    ASSERT_NE(::GetWindowRgn(dlg.m_hWnd, region), ERROR);
    // Caption and frame: the middle of every outer edge.
    EXPECT_TRUE(::PtInRegion(region, width / 2, 0));
    EXPECT_TRUE(::PtInRegion(region, 0, height / 2));
    // Right and bottom are exclusive, so the last column is width - 1.
    EXPECT_TRUE(::PtInRegion(region, width - 1, height / 2));
    EXPECT_TRUE(::PtInRegion(region, width / 2, height - 1));
    // The whole client area, with the button in its bottom right corner.
    for (HWND hWnd : {dlg.m_hWnd, dlg.GetDlgItem(IDOK)}) {
        // Region coordinates start at the window's upper left corner, so the client rectangle is
        // first mapped to the screen and then moved by the window's origin.
        RECT rc;
        ::GetClientRect(hWnd, &rc);
        ::MapWindowPoints(hWnd, nullptr, reinterpret_cast<POINT*>(&rc), 2);
        ::OffsetRect(&rc, -rcWindow.left, -rcWindow.top);
        // RectInRegion is already true for a partial overlap; the two corner points below make
        // sure that the rectangle is not cut at its ends.
        EXPECT_TRUE(::RectInRegion(region, &rc));
        EXPECT_TRUE(::PtInRegion(region, rc.left, rc.top));
        EXPECT_TRUE(::PtInRegion(region, rc.right - 1, rc.bottom - 1));
    }
    dlg.DestroyWindow();
}

TEST(RegionCornersTest, InsetsOnlyWhereTheClientAreaMeetsTheWindowEdge)
{
    struct Case {
        const char* name;
        RECT clientInWindow;
        RECT expected;
    };
    const SIZE window{300, 200};
    // Each edge is judged on its own. Where the client area reaches the window's edge, the region
    // is inset: 8 at the left and top, 300 - 3 = 297 and 200 - 3 = 197 at the right and bottom.
    // Elsewhere it covers the whole side, up to 301 and 201, because rounded regions end one pixel
    // early. With only a caption, just the top loses its inset.
    const Case cases[] = {
        {"no caption, no border", {0, 0, 300, 200}, {8, 8, 297, 197}},
        {"caption and frame", {3, 26, 297, 197}, {0, 0, 301, 201}},
        {"caption only", {0, 22, 300, 200}, {8, 0, 297, 197}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RECT rc = CUIDialog::RegionCorners(window, c.clientInWindow);
        EXPECT_EQ(rc.left, c.expected.left);
        EXPECT_EQ(rc.top, c.expected.top);
        EXPECT_EQ(rc.right, c.expected.right);
        EXPECT_EQ(rc.bottom, c.expected.bottom);
    }
}

TEST_F(DialogFrameTest, FreeClientPointsHitAsCaption)
{
    WriteSkin(m_dir, {});
    CSkinTestDlg dlg;
    ASSERT_TRUE(dlg.Create());
    dlg.ShowWindow(SW_SHOWNOACTIVATE);
    RECT rcWindow;
    dlg.GetWindowRect(&rcWindow);
    // The hit test takes screen coordinates. HTCAPTION for a free client point lets the user drag
    // the window by its background.
    const POINT inside{rcWindow.left + 40, rcWindow.top + 60};
    EXPECT_EQ(dlg.SendMessage(WM_NCHITTEST, 0, MAKELPARAM(inside.x, inside.y)), HTCAPTION);
    // A point outside the window must not be turned into caption as well.
    const POINT outside{rcWindow.right + 50, rcWindow.bottom + 50};
    EXPECT_EQ(dlg.SendMessage(WM_NCHITTEST, 0, MAKELPARAM(outside.x, outside.y)), HTNOWHERE);
    // A control answers for itself.
    RECT rcButton;
    dlg.m_btnUpgrade.GetWindowRect(&rcButton);
    const POINT onButton{(rcButton.left + rcButton.right) / 2,
                         (rcButton.top + rcButton.bottom) / 2};
    // The button has to report HTCLIENT, otherwise it would not receive the clicks.
    EXPECT_EQ(dlg.m_btnUpgrade.SendMessage(WM_NCHITTEST, 0, MAKELPARAM(onButton.x, onButton.y)),
              HTCLIENT);
    dlg.DestroyWindow();
}

TEST_F(DialogFrameTest, BackgroundIsStretchedOverTheClientAreaWithoutBlending)
{
    WriteSkin(m_dir, {});
    CSkinTestDlg dlg;
    ASSERT_TRUE(dlg.Create());
    RECT rc;
    dlg.GetClientRect(&rc);
    TestDib dib(rc.right, rc.bottom);
    // An odd fill colour makes any pixel that the picture does not cover stand out.
    dib.Fill(1, 2, 3);
    EXPECT_EQ(dlg.SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(dib.dc())), TRUE);
    // This mode drops or repeats pixels instead of averaging them, so the four quadrants keep
    // their pure colours up to the seam.
    EXPECT_EQ(::GetStretchBltMode(dib.dc()), COLORONCOLOR);
    const int w = rc.right, h = rc.bottom;
    struct Probe {
        int x, y;
        uint8_t r, g, b;
    };
    // The points next to the middle lie on either side of the vertical seam and prove that each
    // source pixel fills half of the width.
    const Probe probes[] = {
        {0, 0, 255, 0, 0},
        {w / 2 - 1, h / 2 - 1, 255, 0, 0},
        {w - 1, 0, 0, 255, 0},
        {w / 2 + 1, h / 2 - 1, 0, 255, 0},
        {0, h - 1, 0, 0, 255},
        {w - 1, h - 1, 128, 128, 128}, // premultiplied white at alpha 128, copied as is
    };
    for (const Probe& p : probes) {
        const Bgra px = dib.At(p.x, p.y);
        EXPECT_EQ(px.r, p.r) << p.x << "," << p.y;
        EXPECT_EQ(px.g, p.g) << p.x << "," << p.y;
        EXPECT_EQ(px.b, p.b) << p.x << "," << p.y;
    }
    dlg.DestroyWindow();
}

TEST_F(DialogFrameTest, WithoutBackgroundTheDialogIsPlainAndHasNoCaptionButtons)
{
    SkinFiles files;
    files.background = false;
    // The caption button pictures are written all the same, so it is the missing background alone
    // that leaves the buttons out.
    WriteSkin(m_dir, files);
    CSkinTestDlg dlg;
    // Checked before Create, since the constructor already decides about the background and the
    // buttons.
    EXPECT_TRUE(dlg.Background().IsNull());
    EXPECT_EQ(dlg.CloseButton(), nullptr);
    EXPECT_EQ(dlg.MinButton(), nullptr);
    ASSERT_TRUE(dlg.Create());
    EXPECT_EQ(dlg.GetDlgItem(IDC_UI_CLOSE), nullptr);
    EXPECT_EQ(dlg.GetDlgItem(IDC_UI_MIN), nullptr);
    // The rounded outline is there all the same.
    CRgn region;
    ASSERT_TRUE(region.CreateRectRgn(0, 0, 0, 0));
    EXPECT_NE(::GetWindowRgn(dlg.m_hWnd, region), ERROR);

    RECT rc;
    dlg.GetClientRect(&rc);
    TestDib dib(rc.right, rc.bottom);
    dib.Fill(1, 2, 3);
    // With no picture the background is erased in the system's dialog colour, so the fill colour
    // has to be gone.
    EXPECT_NE(dlg.SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(dib.dc())), 0);
    const COLORREF face = ::GetSysColor(COLOR_3DFACE);
    const Bgra px = dib.At(rc.right / 2, rc.bottom / 2);
    EXPECT_EQ(px.r, GetRValue(face));
    EXPECT_EQ(px.g, GetGValue(face));
    EXPECT_EQ(px.b, GetBValue(face));
    dlg.DestroyWindow();
}

TEST_F(DialogFrameTest, GivenFolderServesTheBackgroundOnly)
{
    WriteSkin(m_dir, {});
    m_dir.MakeDir(L"other");
    // The size 3 x 5 differs from the 2 x 2 picture in res, so it shows which of the two was
    // loaded.
    testpng::WriteSolid(m_dir.path() + L"other\\dlgbk.png", 3, 5, Rgba{1, 2, 3, 255});
    CSkinTestDlg dlg(m_dir.path() + L"other\\");
    EXPECT_EQ(dlg.Background().GetWidth(), 3);
    EXPECT_EQ(dlg.Background().GetHeight(), 5);
    // The caption buttons still come from .\res\close\ and .\res\min\.
    ASSERT_NE(dlg.CloseButton(), nullptr);
    EXPECT_EQ(dlg.CloseButton()->GetImage(CUIButton::ImageState::Normal).GetWidth(), 20);
    EXPECT_EQ(dlg.MinButton()->GetImage(CUIButton::ImageState::Normal).GetWidth(), 16);

    CSkinTestDlg noSlash(m_dir.path() + L"other"); // names glued to the folder: not found
    EXPECT_TRUE(noSlash.Background().IsNull());
}

TEST_F(DialogFrameTest, CaptionButtonsCloseAndMinimise)
{
    WriteSkin(m_dir, {});
    CSkinTestDlg dlg;
    ASSERT_TRUE(dlg.Create());
    dlg.ShowWindow(SW_SHOWNOACTIVATE);

    // Posted, not sent: nothing happens before the queue is handled.
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_UI_MIN, BN_CLICKED),
                    reinterpret_cast<LPARAM>(dlg.GetDlgItem(IDC_UI_MIN)));
    EXPECT_FALSE(dlg.IsIconic());
    testsupport::PumpMessages();
    EXPECT_TRUE(dlg.IsIconic());

    // The handle is kept because m_hWnd becomes null once the window is destroyed.
    HWND hWnd = dlg.m_hWnd;
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_UI_CLOSE, BN_CLICKED),
                    reinterpret_cast<LPARAM>(dlg.GetDlgItem(IDC_UI_CLOSE)));
    // The window must survive its own click handler; it is closed when the queued message is
    // handled.
    EXPECT_TRUE(::IsWindow(hWnd));
    testsupport::PumpMessages();
    EXPECT_FALSE(::IsWindow(hWnd)); // closed through IDCANCEL, like the system close
    EXPECT_EQ(dlg.m_hWnd, nullptr);
}

TEST_F(DialogFrameTest, CloseButtonEndsAModalRunAsCancel)
{
    WriteSkin(m_dir, {});
    // Clicks the close button from inside the modal run, which a test could not do after calling
    // DoModal, since that call blocks.
    class CClosingDlg : public CSkinTestDlg {
    public:
        BOOL OnInitDialog() override
        {
            // The base class comes first, so the close button exists when GetDlgItem looks for it.
            // The click is posted, not sent, and waits for the modal loop to start.
            CSkinTestDlg::OnInitDialog();
            ::PostMessageW(GetDlgItem(IDC_UI_CLOSE), BM_CLICK, 0, 0);
            return TRUE;
        }
    } dlg;
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

TEST(CaptionLayoutTest, ComputesRectanglesFromTheClientArea)
{
    RECT rcClose, rcMin;
    // Close ends 10 from the right edge: 300 - 10 = 290, and 290 - 28 = 262 is its left. Minimise
    // ends there and starts at 262 - 24 = 238. Both run from 8 to 8 + 20 = 28, so the minimise
    // picture's own height of 30 is ignored.
    CUIDialog::LayoutCaptionButtons(RECT{0, 0, 300, 200}, SIZE{28, 20}, SIZE{24, 30}, rcClose,
                                    rcMin);
    EXPECT_EQ(rcClose.left, 262);
    EXPECT_EQ(rcClose.top, 8);
    EXPECT_EQ(rcClose.right, 290);
    EXPECT_EQ(rcClose.bottom, 28);
    EXPECT_EQ(rcMin.left, 238);
    EXPECT_EQ(rcMin.top, 8);
    EXPECT_EQ(rcMin.right, 262);
    EXPECT_EQ(rcMin.bottom, 28);
}

} // namespace
