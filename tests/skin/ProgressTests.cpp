// CUIProgressCtrl: fill arithmetic, painting read back from a DIB, and the bound control.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <climits>

#include "skin/UIProgressCtrl.h"
#include "tests/framework/TestSupport.h"
#include "tests/skin/SkinTestDialog.h"

namespace {

using testsupport::Bgra;
using testsupport::TestDib;

// Checks the bar at three levels: the fill edge as arithmetic, painting into an in-memory bitmap,
// and a live control in a dialog. The painting tests first flood the bitmap with kBackground, then
// sort pixels by colour: background, pure green, and anything else counts as text. GreenRun and
// TextBox turn those pixels into numbers to compare with the expected edges, so the three colours
// must stay distinct.
constexpr Bgra kBackground{10, 20, 30, 0};
constexpr Bgra kGreen{0, 255, 0, 0};

bool IsBackground(const Bgra& p)
{
    return p.b == kBackground.b && p.g == kBackground.g && p.r == kBackground.r;
}
bool IsGreen(const Bgra& p)
{
    return p.b == 0 && p.g == 255 && p.r == 0;
}

// Right edge of the green run in a row (0 when the row has none at its left).
int GreenRun(const TestDib& dib, int y)
{
    int x = 0;
    // The width test comes first so that a fully green row ends the loop without reading past the
    // last column.
    while (x < dib.width() && IsGreen(dib.At(x, y)))
        ++x;
    return x;
}

// Rows are filled by position: {58, 0, 100, 50, 28} is 58 pixels wide, range 0 to 100, position
// 50, edge 28. The edge is exclusive, so columns 0 to 27 are green.
struct FillCase {
    int width;
    int lower, upper, pos;
    LONG right;
};

// The expected edges come from dividing width by range first, then multiplying by the position and
// cutting toward zero: 2.72 * 57 = 155.04 gives 155. Multiplying first would give exactly 29 for
// the 58 pixel case instead of 28, so the order matters.
TEST(ProgressFillTest, RightEdgeUsesDoubleArithmeticTruncated)
{
    const FillCase cases[] = {
        {115, 0, 100, 100, 114}, // 1.15 has no exact double: just below 115
        {113, 0, 100, 100, 112},        {100, 0, 100, 100, 100},
        {58, 0, 100, 50, 28}, // 0.58 * 50 is just below 29
        {272, 0, 100, 57, 155},         {200, 0, 100, 0, 0},
        {200, 0, 100, -5, -10},         // nothing to fill: right edge left of the start
        {200, 50, 50, 30, 0},           // empty range: no scale, no fill
        {200, 20, 120, 50, 100},        // the lower bound is not subtracted
        {200, 0, 1, INT_MAX, LONG_MAX}, // clamped instead of overflowing
    };
    for (const FillCase& c : cases) {
        const RECT rc{0, 0, c.width, 11};
        EXPECT_EQ(CUIProgressCtrl::FillRight(rc, c.lower, c.upper, c.pos), c.right)
            << "width " << c.width << " range " << c.lower << ".." << c.upper << " pos " << c.pos;
    }
}

TEST(ProgressPaintTest, FillsFromTheLeftAndKeepsTheRest)
{
    const FillCase cases[] = {
        {115, 0, 100, 100, 114},
        {113, 0, 100, 100, 112},
        {58, 0, 100, 50, 28},
        {200, 0, 100, 57, 114},
    };
    for (const FillCase& c : cases) {
        TestDib dib(c.width, 40);
        dib.Fill(kBackground.r, kBackground.g, kBackground.b);
        CUIProgressCtrl::Paint(dib.dc(), RECT{0, 0, c.width, 40}, c.lower, c.upper, c.pos);
        // Below the text the fill is plain.
        EXPECT_EQ(GreenRun(dib, 38), c.right) << "width " << c.width << " pos " << c.pos;
        // At width 115 the fill ends at 114, so column 114 alone must keep the background;
        // rounding to nearest would paint it.
        if (c.right < c.width) {
            EXPECT_TRUE(IsBackground(dib.At(c.width - 1, 38))) << "width " << c.width;
        }
    }
}

TEST(ProgressPaintTest, PositionZeroPaintsNothing)
{
    TestDib dib(120, 30);
    dib.Fill(kBackground.r, kBackground.g, kBackground.b);
    CUIProgressCtrl::Paint(dib.dc(), RECT{0, 0, 120, 30}, 0, 100, 0);
    // The whole bitmap is scanned, so this also shows that no "0%" text is drawn.
    for (int y = 0; y < dib.height(); ++y)
        for (int x = 0; x < dib.width(); ++x)
            ASSERT_TRUE(IsBackground(dib.At(x, y))) << x << "," << y;
}

// Bounding box of the text's pixels: neither background nor green.
RECT TextBox(const TestDib& dib, int* pExactGrey = nullptr)
{
    // The box starts inverted, so right stays -1 when no text pixel is found; callers test right
    // >= 0 for that. Right and bottom are exclusive: a lone pixel at (3, 2) gives {3, 2, 4, 3}.
    RECT box{INT_MAX, INT_MAX, -1, -1};
    int exact = 0;
    for (int y = 0; y < dib.height(); ++y) {
        for (int x = 0; x < dib.width(); ++x) {
            const Bgra p = dib.At(x, y);
            if (IsBackground(p) || IsGreen(p))
                continue;
            box.left = std::min<LONG>(box.left, x);
            box.top = std::min<LONG>(box.top, y);
            box.right = std::max<LONG>(box.right, x + 1);
            box.bottom = std::max<LONG>(box.bottom, y + 1);
            // Smoothed glyph edges blend with what lies beneath, so only exact matches prove which
            // text colour was used.
            if (p.r == 100 && p.g == 100 && p.b == 100)
                ++exact;
        }
    }
    if (pExactGrey)
        *pExactGrey = exact;
    return box;
}

TEST(ProgressPaintTest, PercentageTextSitsAtTheTopLeft)
{
    TestDib dib(200, 40);
    dib.Fill(kBackground.r, kBackground.g, kBackground.b);
    CUIProgressCtrl::Paint(dib.dc(), RECT{0, 0, 200, 40}, 0, 100, 57);
    int exactGrey = 0;
    const RECT box = TextBox(dib, &exactGrey);
    ASSERT_GE(box.right, 0) << "no text drawn";
    EXPECT_GT(exactGrey, 0) << "no pixel in the text colour";
    // "57%" in the default font: starts at the corner, ends well inside the bar.
    const SIZE extent = CDCHandle(dib.dc()).GetTextExtent(L"57%");
    EXPECT_LE(box.left, 2);
    EXPECT_LE(box.top, 4);
    EXPECT_LE(box.right, extent.cx);
    EXPECT_LE(box.bottom, extent.cy);
    EXPECT_GT(box.right, extent.cx / 2);
}

TEST(ProgressPaintTest, EmptyRangeDrawsTextButNoFill)
{
    TestDib dib(100, 30);
    dib.Fill(kBackground.r, kBackground.g, kBackground.b);
    // Text depends on the position and fill on the range: position 30 still draws text although
    // 40..40 gives no scale.
    CUIProgressCtrl::Paint(dib.dc(), RECT{0, 0, 100, 30}, 40, 40, 30);
    EXPECT_EQ(GreenRun(dib, 28), 0);
    EXPECT_GE(TextBox(dib).right, 0);
}

class ProgressControlTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The progress bar's window class must be registered before a dialog template that uses it
        // can be created.
        INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_WIN95_CLASSES};
        ::InitCommonControlsEx(&icc);
    }
};

TEST_F(ProgressControlTest, BoundControlPaintsItsPosition)
{
    testsupport::ScratchDir dir; // no skin pictures: the plain dialog frame
    CSkinTestDlg dlg;
    ASSERT_TRUE(dlg.Create());
    CUIProgressCtrl& bar = dlg.m_progress;
    ASSERT_NE(bar.m_hWnd, nullptr);
    // The mask also covers the PBS_MARQUEE bit, so equality proves that bit is clear.
    EXPECT_EQ(bar.GetStyle() & 0x000B, static_cast<DWORD>(PBS_SMOOTH | 0x0002)); // no marquee

    struct Case {
        int width, pos, right;
    };
    const Case cases[] = {{115, 100, 114}, {113, 100, 112}, {58, 50, 28}, {150, 0, 0}};
    for (const Case& c : cases) {
        bar.MoveWindow(0, 0, c.width, 30);
        RECT rc;
        bar.GetClientRect(&rc);
        ASSERT_EQ(rc.right, c.width); // no border
        bar.SetPos(c.pos);
        ASSERT_EQ(bar.GetPos(), c.pos);
        TestDib dib(rc.right, rc.bottom);
        dib.Fill(kBackground.r, kBackground.g, kBackground.b);
        // Asking the control to draw into a given DC gives pixels to read although the dialog is
        // never shown here.
        bar.SendMessage(WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dib.dc()), PRF_CLIENT);
        EXPECT_EQ(GreenRun(dib, rc.bottom - 1), c.right) << "width " << c.width << " pos " << c.pos;
        EXPECT_EQ(TextBox(dib).right >= 0, c.pos > 0) << "width " << c.width << " pos " << c.pos;
    }
    // FALSE means the control does not erase its own background, which is why a shrinking fill
    // needs the parent to repaint.
    EXPECT_EQ(bar.SendMessage(WM_ERASEBKGND, 0, 0), FALSE);
    dlg.DestroyWindow();
}

TEST_F(ProgressControlTest, ShrinkingFillRepaintsTheParentBeneath)
{
    testsupport::ScratchDir dir;
    CSkinTestDlg dlg;
    ASSERT_TRUE(dlg.Create());
    // A hidden window collects no update region, so the dialog must be visible for GetUpdateRect
    // to report anything.
    dlg.ShowWindow(SW_SHOWNOACTIVATE);
    CUIProgressCtrl& bar = dlg.m_progress;
    RECT rcBar;
    bar.GetWindowRect(&rcBar);
    dlg.ScreenToClient(&rcBar);

    struct Step {
        int pos;
        bool parentRepaints;
    };
    const Step steps[] = {{40, false}, {90, false}, {90, false}, {30, true}, {0, true}};
    for (const Step& step : steps) {
        // Flushing pending paints first means that an update region found afterwards comes from
        // this SetPos alone.
        dlg.UpdateWindow();
        bar.SetPos(step.pos);
        RECT rcUpdate{};
        const BOOL bUpdate = ::GetUpdateRect(dlg.m_hWnd, &rcUpdate, FALSE);
        EXPECT_EQ(bUpdate != FALSE, step.parentRepaints) << "to " << step.pos;
        if (step.parentRepaints) {
            EXPECT_LE(rcUpdate.left, rcBar.left);
            EXPECT_GE(rcUpdate.right, rcBar.right);
            EXPECT_LE(rcUpdate.top, rcBar.top);
            EXPECT_GE(rcUpdate.bottom, rcBar.bottom);
        }
    }
    dlg.UpdateWindow();
    // The position is 0 by now, so a range change invalidates the parent even with no fill to
    // shrink.
    bar.SendMessage(PBM_SETRANGE32, 0, 200);
    EXPECT_TRUE(::GetUpdateRect(dlg.m_hWnd, nullptr, FALSE));
    dlg.DestroyWindow();
}

} // namespace
