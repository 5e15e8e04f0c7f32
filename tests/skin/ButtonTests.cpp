// CUIButton: picture choice, the blend over the parent's pixels, the text, hover tracking.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <climits>
#include <string>

#include "skin/UIButton.h"
#include "tests/framework/TestPng.h"
#include "tests/framework/TestSupport.h"
#include "tests/skin/SkinTestDialog.h"

namespace {

using testpng::Rgba;
using testsupport::Bgra;
using testsupport::ScratchDir;
using testsupport::TestDib;

// Sets the hover flag directly, so painting can be tested without a window or mouse messages.
class CTestButton : public CUIButton {
public:
    using CUIButton::CUIButton;
    void SetHover(bool bHover) { m_bHover = bHover; }
};

// One opaque colour per state, so the drawn colour tells which picture was chosen.
constexpr Rgba kNormal{255, 0, 0, 255};
constexpr Rgba kOver{0, 255, 0, 255};
constexpr Rgba kPress{0, 0, 255, 255};

// Writes the three state pictures and returns the folder with its trailing backslash, which
// CUIButton needs because it appends the file names as they are. Without alpha the files are
// 24-bit.
std::wstring WriteStateImages(const ScratchDir& dir, const std::wstring& folder, Rgba normal,
                              Rgba over, Rgba press, bool withAlpha = true)
{
    dir.MakeDir(folder);
    const std::wstring path = dir.path() + folder + L"\\";
    testpng::WriteSolid(path + L"normal.png", 8, 6, normal, withAlpha);
    testpng::WriteSolid(path + L"over.png", 8, 6, over, withAlpha);
    testpng::WriteSolid(path + L"press.png", 8, 6, press, withAlpha);
    return path;
}

// What AlphaBlend makes of an opaque source channel over a destination channel with
// constant alpha 230.
int Blend(int src, int dst)
{
    // Both products are divided on their own, in integers: a full channel over white gives 230 +
    // 25 = 255, an empty one 0 + 25 = 25.
    return src * 230 / 255 + dst * (255 - 230) / 255;
}

// Allows a difference of 1 per channel, because the system's blend may round differently from the
// integer arithmetic here.
void ExpectNear(const Bgra& p, int r, int g, int b, const std::string& what)
{
    EXPECT_NEAR(p.r, r, 1) << what;
    EXPECT_NEAR(p.g, g, 1) << what;
    EXPECT_NEAR(p.b, b, 1) << what;
}

// Builds the record that an owner-drawn button gets with WM_DRAWITEM, for a full repaint. hwndItem
// stays null, so a test that needs the button's window or another action sets that field
// afterwards.
DRAWITEMSTRUCT DrawRecord(HDC hDC, int width, int height, UINT state)
{
    DRAWITEMSTRUCT dis{};
    dis.CtlType = ODT_BUTTON;
    dis.itemAction = ODA_DRAWENTIRE;
    dis.itemState = state;
    dis.hDC = hDC;
    dis.rcItem = RECT{0, 0, width, height};
    return dis;
}

// One combination of item state and hover flag with the picture it must select.
struct ChoiceCase {
    UINT state;
    bool hover;
    CUIButton::ImageState expected;
};

// The rows show an order of precedence. A pressed button shows Press whatever else is set. With
// focus, hover alone decides between Over and Normal, even when the button is disabled. Disabled
// without focus gives Over with or without hover, and with no state bits hover decides again.
const ChoiceCase kChoiceTable[] = {
    {ODS_SELECTED, false, CUIButton::ImageState::Press},
    {ODS_SELECTED | ODS_FOCUS | ODS_DISABLED, true, CUIButton::ImageState::Press},
    {ODS_FOCUS, true, CUIButton::ImageState::Over},
    {ODS_FOCUS | ODS_DISABLED, true, CUIButton::ImageState::Over},
    {ODS_FOCUS, false, CUIButton::ImageState::Normal},
    {ODS_FOCUS | ODS_DISABLED, false, CUIButton::ImageState::Normal},
    {ODS_DISABLED, false, CUIButton::ImageState::Over},
    {ODS_DISABLED, true, CUIButton::ImageState::Over},
    {0, true, CUIButton::ImageState::Over},
    {0, false, CUIButton::ImageState::Normal},
};

TEST(ButtonChoiceTest, FollowsTheStateTable)
{
    for (const ChoiceCase& c : kChoiceTable)
        EXPECT_EQ(CUIButton::ChooseImage(c.state, c.hover), c.expected)
            << "state " << c.state << " hover " << c.hover;
}

TEST(ButtonPaintTest, EveryTableRowBlendsItsPictureOverTheBackground)
{
    ScratchDir dir;
    const std::wstring folder = WriteStateImages(dir, L"states", kNormal, kOver, kPress);
    // FALSE turns the button's text off, so the pixels show the picture alone.
    CTestButton button(folder, FALSE);
    for (const ChoiceCase& c : kChoiceTable) {
        button.SetHover(c.hover);
        TestDib dib(20, 10); // larger than the pictures: they are stretched
        // White adds 25 to each channel of an opaque picture, so kNormal is expected as (255, 25,
        // 25). A picture copied without the constant alpha would show 0 there instead.
        dib.Fill(255, 255, 255);
        DRAWITEMSTRUCT dis = DrawRecord(dib.dc(), 20, 10, c.state);
        button.DrawItem(&dis);
        const Rgba& colour = c.expected == CUIButton::ImageState::Press ? kPress
            : c.expected == CUIButton::ImageState::Over                 ? kOver
                                                                        : kNormal;
        const std::string what =
            "state " + std::to_string(c.state) + " hover " + std::to_string(c.hover);
        // Two opposite corners and the middle: the 8 x 6 picture has to be stretched over the
        // whole 20 x 10 item.
        for (const POINT pt : {POINT{0, 0}, POINT{19, 9}, POINT{10, 5}})
            ExpectNear(dib.At(pt.x, pt.y), Blend(colour.r, 255), Blend(colour.g, 255),
                       Blend(colour.b, 255), what);
    }
}

TEST(ButtonPaintTest, TranslucentPixelsBlendPremultiplied)
{
    ScratchDir dir;
    // Straight (200, 100, 50) at alpha 128: premultiplied (100, 50, 25).
    const Rgba half{200, 100, 50, 128};
    const std::wstring folder = WriteStateImages(dir, L"half", half, half, half);
    CTestButton button(folder, FALSE);
    TestDib dib(8, 6);
    dib.Fill(255, 255, 255);
    DRAWITEMSTRUCT dis = DrawRecord(dib.dc(), 8, 6, 0);
    button.DrawItem(&dis);
    // The pixel's alpha and the constant alpha multiply: 128 * 230 / 255 is about 115, so white
    // keeps 140 of 255. Red is 100 * 230 / 255 + 140, about 230. Blending the straight colour
    // without premultiplying would give about 320 and overflow the channel.
    ExpectNear(dib.At(3, 3), 230, 185, 163, "half-transparent over white");
}

TEST(ButtonPaintTest, PicturesWithoutAlphaBlendAsOpaque)
{
    ScratchDir dir;
    const std::wstring folder = WriteStateImages(dir, L"rgb", kNormal, kOver, kPress, false);
    CTestButton button(folder, FALSE);
    // Makes sure the loaded picture really has no alpha channel; otherwise this test would repeat
    // the opaque 32-bit case.
    ASSERT_EQ(button.GetImage(CUIButton::ImageState::Normal).GetBPP(), 24);
    TestDib dib(8, 6);
    dib.Fill(255, 255, 255);
    DRAWITEMSTRUCT dis = DrawRecord(dib.dc(), 8, 6, 0);
    button.DrawItem(&dis);
    ExpectNear(dib.At(4, 3), Blend(255, 255), Blend(0, 255), Blend(0, 255), "24-bit normal");
}

TEST(ButtonPaintTest, StateWithoutPictureLeavesTheBackground)
{
    ScratchDir dir;
    dir.MakeDir(L"partial");
    // Just one of the three files exists, so each picture must load or stay empty independently of
    // the others.
    testpng::WriteSolid(dir.path() + L"partial\\normal.png", 4, 4, kNormal);
    CTestButton button(dir.path() + L"partial\\", FALSE);
    EXPECT_FALSE(button.GetImage(CUIButton::ImageState::Normal).IsNull());
    EXPECT_TRUE(button.GetImage(CUIButton::ImageState::Over).IsNull());
    EXPECT_TRUE(button.GetImage(CUIButton::ImageState::Press).IsNull());

    TestDib dib(10, 10);
    dib.Fill(1, 2, 3);
    // A pressed button selects Press, which is missing here; the normal picture must not be drawn
    // in its place.
    DRAWITEMSTRUCT dis = DrawRecord(dib.dc(), 10, 10, ODS_SELECTED);
    button.DrawItem(&dis);
    // Bgra lists blue first, so the fill colour (1, 2, 3) reads back as {3, 2, 1}.
    EXPECT_EQ(dib.At(5, 5), (Bgra{3, 2, 1, 0}));

    button.DrawItem(nullptr); // no record: nothing happens
}

TEST(ButtonFolderTest, EmptyFolderMeansResButtonAndNamesAreAppendedDirectly)
{
    ScratchDir dir; // current directory
    dir.MakeDir(L"res\\button");
    // Every picture has its own width, so the width tells which file was loaded.
    testpng::WriteSolid(dir.path() + L"res\\button\\normal.png", 7, 5, kNormal);
    testpng::WriteSolid(dir.path() + L"res\\button\\over.png", 6, 5, kOver);
    testpng::WriteSolid(dir.path() + L"res\\button\\press.png", 5, 5, kPress);
    // This is the name that results when "normal.png" is glued to a folder given without its
    // trailing backslash.
    testpng::WriteSolid(dir.path() + L"res\\buttonnormal.png", 3, 3, kNormal);

    // The default folder is relative, so the pictures are found through the current directory.
    CTestButton byDefault(L"", TRUE);
    EXPECT_EQ(byDefault.GetImage(CUIButton::ImageState::Normal).GetWidth(), 7);
    EXPECT_EQ(byDefault.GetImage(CUIButton::ImageState::Over).GetWidth(), 6);
    EXPECT_EQ(byDefault.GetImage(CUIButton::ImageState::Press).GetWidth(), 5);

    CTestButton glued(L".\\res\\button", TRUE); // no trailing backslash
    EXPECT_EQ(glued.GetImage(CUIButton::ImageState::Normal).GetWidth(), 3);
    // No buttonover.png was written, so the glued name finds nothing and there is no fallback to
    // the folder itself.
    EXPECT_TRUE(glued.GetImage(CUIButton::ImageState::Over).IsNull());
}

// Gives each test a real dialog with a bound button, for what needs a window: text, styles,
// messages and update regions.
class ButtonWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_WIN95_CLASSES};
        ::InitCommonControlsEx(&icc);
    }
    void SetUp() override { ASSERT_TRUE(m_dlg.Create()); }
    void TearDown() override { m_dlg.DestroyWindow(); }

    // Declared before m_dlg, so the empty folder is already the current directory when the
    // dialog's constructor looks for pictures.
    ScratchDir m_dir; // no pictures anywhere: text on the bare background
    CSkinTestDlg m_dlg;
};

// Bounding box of the drawn pixels. Right and bottom are exclusive, and the box starts inverted,
// so right stays at -1 until the first pixel is found.
struct Ink {
    RECT box{INT_MAX, INT_MAX, -1, -1};
    int darkest = 255; // lowest colour channel of any pixel
    bool any() const { return box.right >= 0; }
};

// Counts every pixel that is not pure white as ink, so the bitmap has to be filled with white
// before drawing.
Ink FindInk(const TestDib& dib)
{
    Ink ink;
    for (int y = 0; y < dib.height(); ++y) {
        for (int x = 0; x < dib.width(); ++x) {
            const Bgra p = dib.At(x, y);
            if (p.r == 255 && p.g == 255 && p.b == 255)
                continue;
            ink.box.left = std::min<LONG>(ink.box.left, x);
            ink.box.top = std::min<LONG>(ink.box.top, y);
            // One is added because the edge is exclusive: a single pixel at x = 5 gives left 5 and
            // right 6.
            ink.box.right = std::max<LONG>(ink.box.right, x + 1);
            ink.box.bottom = std::max<LONG>(ink.box.bottom, y + 1);
            ink.darkest = std::min(
                {ink.darkest, static_cast<int>(p.r), static_cast<int>(p.g), static_cast<int>(p.b)});
        }
    }
    return ink;
}

// Draws on a fresh white bitmap each time, so the ink of two calls can be compared without traces
// of the first.
Ink DrawAndFindInk(CUIButton& button, int width, int height, UINT state)
{
    TestDib dib(width, height);
    dib.Fill(255, 255, 255);
    DRAWITEMSTRUCT dis = DrawRecord(dib.dc(), width, height, state);
    // The record names the real window here, unlike in the paint tests.
    dis.hwndItem = button.m_hWnd;
    button.DrawItem(&dis);
    return FindInk(dib);
}

TEST_F(ButtonWindowTest, TextIsCentredAndShiftedWhenPressed)
{
    CUIButton& button = m_dlg.m_btnUpgrade;
    ASSERT_EQ(button.GetWindowText(), L"UPGRADE");
    const int width = 140, height = 36;
    const Ink normal = DrawAndFindInk(button, width, height, 0);
    ASSERT_TRUE(normal.any());

    // The ink lies inside the text cell placed at ((w - cx) / 2, (h - cy) / 2).
    TestDib measure(1, 1);
    CFont font;
    // The size is in tenths of a point, so 100 means 10 points. Font and size must match those the
    // button draws with, or the computed text cell is wrong.
    ASSERT_TRUE(font.CreatePointFont(100, L"\u5FAE\u8F6F\u96C5\u9ED1"));
    // GetTextExtent measures with the font selected in the device context, so this has to come
    // before it.
    CSelectObject select(measure.dc(), font);
    const SIZE extent = CDCHandle(measure.dc()).GetTextExtent(L"UPGRADE");
    const int x = (width - extent.cx) / 2, y = (height - extent.cy) / 2;
    EXPECT_GE(normal.box.left, x);
    EXPECT_LE(normal.box.right, x + extent.cx);
    EXPECT_GE(normal.box.top, y);
    EXPECT_LE(normal.box.bottom, y + extent.cy);
    // left + right - width is twice the distance from the centre, so 4 allows the ink to lie 2
    // pixels off.
    EXPECT_LE(std::abs((normal.box.left + normal.box.right) - width), 4)
        << "not centred horizontally";

    // Pressing moves all four edges by 2 pixels right and down: the text is shifted, not resized.
    const Ink pressed = DrawAndFindInk(button, width, height, ODS_SELECTED);
    EXPECT_EQ(pressed.box.left, normal.box.left + 2);
    EXPECT_EQ(pressed.box.top, normal.box.top + 2);
    EXPECT_EQ(pressed.box.right, normal.box.right + 2);
    EXPECT_EQ(pressed.box.bottom, normal.box.bottom + 2);
}

TEST_F(ButtonWindowTest, TextColourFollowsTheDisabledState)
{
    CUIButton& button = m_dlg.m_btnUpgrade;
    // Smoothed edge pixels lie between the text colour and white, so the darkest channel found is
    // that of the text itself: 50 when enabled, 180 when disabled, with or without focus.
    EXPECT_EQ(DrawAndFindInk(button, 140, 36, 0).darkest, 50);
    EXPECT_EQ(DrawAndFindInk(button, 140, 36, ODS_DISABLED).darkest, 180);
    EXPECT_EQ(DrawAndFindInk(button, 140, 36, ODS_DISABLED | ODS_FOCUS).darkest, 180);
}

TEST_F(ButtonWindowTest, TextOffDrawsNothingButThePicture)
{
    // The scratch folder holds no pictures either, so nothing at all may be drawn although the
    // window has a text.
    CUIButton silent(L"", FALSE);
    ASSERT_TRUE(
        silent.Create(L"has text", WS_CHILD | WS_VISIBLE, RECT{0, 0, 80, 20}, m_dlg.m_hWnd, 300));
    EXPECT_FALSE(DrawAndFindInk(silent, 80, 20, 0).any());
}

TEST_F(ButtonWindowTest, BoundAndCreatedButtonsAreOwnerDrawn)
{
    EXPECT_EQ(m_dlg.m_btnUpgrade.GetStyle() & BS_TYPEMASK, static_cast<DWORD>(BS_OWNERDRAW));
    CUIButton created(L"", FALSE);
    // Asks for a plain push button on purpose: the button has to replace the type bits with
    // owner-draw itself.
    ASSERT_TRUE(
        created.Create(L"x", WS_CHILD | BS_PUSHBUTTON, RECT{0, 0, 10, 10}, m_dlg.m_hWnd, 301));
    EXPECT_EQ(created.GetStyle() & BS_TYPEMASK, static_cast<DWORD>(BS_OWNERDRAW));
}

TEST_F(ButtonWindowTest, ErasingDrawsNothingAndColourRequestsGetAHollowBrush)
{
    CUIButton& button = m_dlg.m_btnUpgrade;
    TestDib dib(4, 4);
    dib.Fill(9, 9, 9);
    // TRUE tells the system that erasing is done, while the pixels must keep their value so that
    // the parent's background stays visible beneath the button.
    EXPECT_EQ(button.SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(dib.dc())), TRUE);
    EXPECT_EQ(dib.At(1, 1), (Bgra{9, 9, 9, 0}));

    ::SetBkMode(dib.dc(), OPAQUE);
    // This message goes to the parent, with the button's handle in lParam. The hollow brush and
    // the transparent mode, set to opaque just before, keep the background from being painted
    // over.
    const LRESULT brush = m_dlg.SendMessage(WM_CTLCOLORBTN, reinterpret_cast<WPARAM>(dib.dc()),
                                            reinterpret_cast<LPARAM>(button.m_hWnd));
    EXPECT_EQ(reinterpret_cast<HGDIOBJ>(brush), ::GetStockObject(NULL_BRUSH));
    EXPECT_EQ(::GetBkMode(dib.dc()), TRANSPARENT);
}

TEST_F(ButtonWindowTest, StateChangesRepaintTheParentBeneathInsteadOfBlendingOverTheOldPicture)
{
    CUIButton& button = m_dlg.m_btnUpgrade;
    // A hidden window gathers no update region, so the dialog has to be visible before
    // GetUpdateRect can report anything.
    m_dlg.ShowWindow(SW_SHOWNOACTIVATE);
    RECT rcButton;
    button.GetWindowRect(&rcButton);
    m_dlg.ScreenToClient(&rcButton);

    // The picture is blended with alpha 230, so drawing a new one over the old would let the old
    // one shine through. For these two actions the button draws nothing and has the parent's area
    // repainted instead.
    const UINT actions[] = {ODA_SELECT, ODA_FOCUS};
    for (UINT action : actions) {
        // Empties the update region, so what is found below comes from this round's DrawItem.
        m_dlg.UpdateWindow();
        TestDib dib(40, 20);
        dib.Fill(255, 255, 255);
        DRAWITEMSTRUCT dis = DrawRecord(dib.dc(), 40, 20, ODS_SELECTED);
        dis.itemAction = action;
        dis.hwndItem = button.m_hWnd;
        button.DrawItem(&dis);
        EXPECT_FALSE(FindInk(dib).any()) << "action " << action;
        RECT rcUpdate{};
        // The update rectangle is in the dialog's client coordinates, which is why the button's
        // rectangle was converted above.
        ASSERT_TRUE(::GetUpdateRect(m_dlg.m_hWnd, &rcUpdate, FALSE)) << "action " << action;
        EXPECT_LE(rcUpdate.left, rcButton.left);
        EXPECT_GE(rcUpdate.right, rcButton.right);
    }
    // The full repaint draws.
    EXPECT_TRUE(DrawAndFindInk(button, 140, 36, ODS_SELECTED).any());
}

// Messages are sent directly and the queue is not pumped, so a real mouse message that is waiting
// there cannot change the state between two checks.
TEST_F(ButtonWindowTest, HoverTrackingMovesThroughItsThreeStates)
{
    CUIButton& button = m_dlg.m_btnUpgrade;
    m_dlg.ShowWindow(SW_SHOWNOACTIVATE);
    m_dlg.UpdateWindow();

    EXPECT_FALSE(button.IsHover()); // Idle
    EXPECT_TRUE(button.IsTrackingNeeded());

    // The first move asks for tracking but does not count as hovering yet; that takes
    // WM_MOUSEHOVER.
    button.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(3, 3)); // Tracking
    EXPECT_FALSE(button.IsHover());
    EXPECT_FALSE(button.IsTrackingNeeded());
    button.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(4, 3)); // tracking asked once only
    EXPECT_FALSE(button.IsTrackingNeeded());

    // Clears the update region, so the one checked below is caused by the hover message.
    m_dlg.UpdateWindow();
    button.SendMessage(WM_MOUSEHOVER, 0, MAKELPARAM(4, 3)); // Hovered
    EXPECT_TRUE(button.IsHover());
    EXPECT_FALSE(button.IsTrackingNeeded());
    // The parent's area beneath the button is to be repainted.
    RECT rcButton;
    button.GetWindowRect(&rcButton);
    m_dlg.ScreenToClient(&rcButton);
    RECT rcUpdate{};
    ASSERT_TRUE(::GetUpdateRect(m_dlg.m_hWnd, &rcUpdate, FALSE));
    EXPECT_LE(rcUpdate.left, rcButton.left);
    EXPECT_LE(rcUpdate.top, rcButton.top);
    EXPECT_GE(rcUpdate.right, rcButton.right);
    EXPECT_GE(rcUpdate.bottom, rcButton.bottom);

    // Tracking ends when the system reports the leave, so the next move has to ask for it again.
    button.SendMessage(WM_MOUSELEAVE); // back to Idle
    EXPECT_FALSE(button.IsHover());
    EXPECT_TRUE(button.IsTrackingNeeded());
}

} // namespace
