// CImage decoding and drawing, GDI RAII, string resources and the file dialog's filter.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "framework/Framework.h"
#include "tests/framework/FrameworkTestIds.h"
#include "tests/framework/TestPng.h"
#include "tests/framework/TestSupport.h"

namespace {

using testpng::Rgba;
using testsupport::Bgra;
using testsupport::ScratchDir;
using testsupport::TestDib;

// Views a pixel as bytes, in the order blue, green, red and, at 32 bits, alpha. A null address for
// coordinates outside the image is passed through, so callers check before reading.
const uint8_t* PixelBytes(const CImage& image, int x, int y)
{
    return static_cast<const uint8_t*>(image.GetPixelAddress(x, y));
}

TEST(ImageTest, RgbaPngDecodesTopDownWithStraightAlpha)
{
    ScratchDir dir;
    // 2 x 2: top row red (opaque) and a half-transparent colour, bottom row blue, clear.
    const std::vector<Rgba> pixels{
        {255, 0, 0, 255}, {200, 100, 50, 128}, {0, 0, 255, 255}, {10, 20, 30, 0}};
    ASSERT_TRUE(testpng::Write(dir.path() + L"rgba.png", 2, 2, pixels));

    CImage image;
    ASSERT_EQ(image.Load((dir.path() + L"rgba.png").c_str()), S_OK);
    EXPECT_FALSE(image.IsNull());
    EXPECT_EQ(image.GetWidth(), 2);
    EXPECT_EQ(image.GetHeight(), 2);
    EXPECT_EQ(image.GetBPP(), 32);
    EXPECT_NE(static_cast<HBITMAP>(image), nullptr);

    struct Expect {
        int x, y;
        uint8_t b, g, r, a;
    };
    // The same colours as above with red and blue swapped. The half-transparent pixel tells
    // straight from premultiplied alpha: 200, 100, 50 at alpha 128 stays as it is, where
    // premultiplying would give about 100, 50, 25. The clear pixel likewise keeps its colour
    // instead of turning to zeros.
    const Expect expected[] = {{0, 0, 0, 0, 255, 255},
                               {1, 0, 50, 100, 200, 128},
                               {0, 1, 255, 0, 0, 255},
                               {1, 1, 30, 20, 10, 0}};
    for (const Expect& e : expected) {
        const uint8_t* p = PixelBytes(image, e.x, e.y);
        // Stops the test before a null pointer is read.
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p[0], e.b) << e.x << "," << e.y;
        EXPECT_EQ(p[1], e.g) << e.x << "," << e.y;
        EXPECT_EQ(p[2], e.r) << e.x << "," << e.y;
        EXPECT_EQ(p[3], e.a) << e.x << "," << e.y;
    }
    // Valid x runs from 0 to width - 1, so 2 is the first column outside; negative coordinates are
    // refused as well.
    EXPECT_EQ(image.GetPixelAddress(2, 0), nullptr);
    EXPECT_EQ(image.GetPixelAddress(0, -1), nullptr);
}

TEST(ImageTest, RgbPngDecodesAt24Bits)
{
    ScratchDir dir;
    ASSERT_TRUE(testpng::WriteSolid(dir.path() + L"rgb.png", 3, 2, Rgba{10, 20, 30, 255}, false));
    CImage image;
    ASSERT_EQ(image.Load((dir.path() + L"rgb.png").c_str()), S_OK);
    EXPECT_EQ(image.GetBPP(), 24);
    EXPECT_EQ(image.GetPitch(), 12); // 9 bytes rounded up to 4
    // The last pixel of the last row, so the padded pitch is used to find it.
    const uint8_t* p = PixelBytes(image, 2, 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 30);
    EXPECT_EQ(p[1], 20);
    EXPECT_EQ(p[2], 10);
}

TEST(ImageTest, UnreadableFilesLeaveTheImageEmpty)
{
    ScratchDir dir;
    {
        // Share mode 0 shuts out other opens while this handle exists. It is closed before Load
        // runs, so that the failure comes from the content and not from a sharing conflict.
        HANDLE h = ::CreateFileW((dir.path() + L"garbage.png").c_str(), GENERIC_WRITE, 0, nullptr,
                                 CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        ::WriteFile(h, "not a picture", 13, &written, nullptr);
        ::CloseHandle(h);
    }
    // Three ways to fail: no such file, a file that does not decode, and no name at all.
    const std::wstring paths[] = {dir.path() + L"missing.png", dir.path() + L"garbage.png", L""};
    for (const std::wstring& path : paths) {
        CImage image;
        ASSERT_TRUE(image.Create(4, 4, 32)); // a failed load also drops what was held
        EXPECT_TRUE(FAILED(image.Load(path.c_str()))) << std::string(path.begin(), path.end());
        EXPECT_TRUE(image.IsNull());
        EXPECT_EQ(image.GetWidth(), 0);
        EXPECT_EQ(image.GetHeight(), 0);
        EXPECT_EQ(image.GetBPP(), 0);
    }
}

TEST(ImageTest, DrawStretchCopiesTheWholeImage)
{
    CImage image;
    ASSERT_TRUE(image.Create(2, 1, 32));
    auto* left = static_cast<uint8_t*>(image.GetPixelAddress(0, 0));
    auto* right = static_cast<uint8_t*>(image.GetPixelAddress(1, 0));
    // Only one channel per pixel is written, so the checks rely on Create handing out zeroed
    // pixels. Alpha stays 0 as well, yet the colours are expected in full: Draw copies here and
    // does not blend.
    left[2] = 255;  // red
    right[0] = 255; // blue
    TestDib dib(10, 4);
    dib.Fill(255, 255, 255);
    // Right and bottom are exclusive, so the target is 8 by 2 and each source pixel covers four
    // columns: red 1 to 4, blue 5 to 8. Column 9 stays white.
    ASSERT_TRUE(image.Draw(dib.dc(), RECT{1, 1, 9, 3}));
    EXPECT_EQ(dib.At(0, 0), (Bgra{255, 255, 255, 0})); // outside the target
    EXPECT_EQ(dib.At(1, 1), (Bgra{0, 0, 255, 0}));
    EXPECT_EQ(dib.At(4, 2), (Bgra{0, 0, 255, 0}));
    EXPECT_EQ(dib.At(5, 1), (Bgra{255, 0, 0, 0}));
    EXPECT_EQ(dib.At(8, 2), (Bgra{255, 0, 0, 0}));
    EXPECT_EQ(dib.At(9, 1), (Bgra{255, 255, 255, 0}));

    CImage empty;
    EXPECT_FALSE(empty.Draw(dib.dc(), RECT{0, 0, 2, 2}));
}

TEST(GdiTest, SelectionIsUndoneAndObjectsDeleted)
{
    TestDib dib(4, 4);
    HGDIOBJ hOriginal = ::GetCurrentObject(dib.dc(), OBJ_BRUSH);
    // Lives outside the scope so that the handle value can still be examined once the brush object
    // is gone.
    HBRUSH hBrush = nullptr;
    {
        CBrush brush;
        ASSERT_TRUE(brush.CreateSolidBrush(RGB(1, 2, 3)));
        hBrush = brush;
        // Declared after brush and therefore destroyed before it. The old brush is back in the DC
        // by the time this one is deleted; GDI does not delete a brush that is still selected.
        CSelectObject select(dib.dc(), brush);
        EXPECT_TRUE(select.IsSelected());
        EXPECT_EQ(::GetCurrentObject(dib.dc(), OBJ_BRUSH), hBrush);
    }
    EXPECT_EQ(::GetCurrentObject(dib.dc(), OBJ_BRUSH), hOriginal);
    EXPECT_EQ(::GetObjectType(hBrush), 0u); // deleted

    CRgn region;
    ASSERT_TRUE(region.CreateRoundRectRgn(0, 0, 10, 10, 3, 3));
    // Detach hands ownership to the caller, so the region outlives the object and has to be
    // deleted by hand.
    HRGN hRegion = region.Detach();
    EXPECT_TRUE(region.IsNull());
    EXPECT_EQ(::GetObjectType(hRegion), static_cast<DWORD>(OBJ_REGION));
    ::DeleteObject(hRegion);
}

TEST(GdiTest, PointFontSizeFollowsTheScreenResolution)
{
    CFont font;
    ASSERT_TRUE(font.CreatePointFont(100, L"Tahoma"));
    LOGFONTW lf{};
    ASSERT_EQ(::GetObjectW(font, sizeof(lf), &lf), static_cast<int>(sizeof(lf)));
    CClientDC screen(nullptr);
    // Sizes are in tenths of a point and an inch has 72 points, hence 720. At 96 dpi, 96 * 100 /
    // 720 is 13 after truncation, giving -13. The negative sign asks for character height, not
    // cell height.
    EXPECT_EQ(lf.lfHeight, -(screen.GetDeviceCaps(LOGPIXELSY) * 100 / 720));
    EXPECT_EQ(lf.lfWeight, 0);
    EXPECT_EQ(lf.lfItalic, 0);
    EXPECT_EQ(lf.lfCharSet, DEFAULT_CHARSET);
    EXPECT_STREQ(lf.lfFaceName, L"Tahoma");
}

TEST(StringResourceTest, LoadsUtf16TextFromTheResources)
{
    std::wstring text;
    EXPECT_TRUE(AfxLoadString(IDS_TEST_CHINESE, text));
    EXPECT_EQ(text, L"\u5173\u4E8E Velora(&A)...");
    EXPECT_TRUE(AfxLoadString(IDS_TEST_ASCII, text));
    EXPECT_EQ(text, L"plain text");
    // text still holds "plain text" from the load before, so the next check shows that a failed
    // load clears it.
    EXPECT_FALSE(AfxLoadString(999, text));
    EXPECT_TRUE(text.empty());
}

TEST(FileFilterTest, SplitsPairsUpToTheEmptyEntry)
{
    // Names and patterns alternate between the bars, and the double bar at the end forms the empty
    // entry that closes the list.
    const auto entries = ParseFileFilter(L"Files (*.bin)|*.bin|All Files (*.*)|*.*||");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, L"Files (*.bin)");
    EXPECT_EQ(entries[0].pattern, L"*.bin");
    EXPECT_EQ(entries[1].name, L"All Files (*.*)");
    EXPECT_EQ(entries[1].pattern, L"*.*");

    EXPECT_TRUE(ParseFileFilter(nullptr).empty());
    EXPECT_TRUE(ParseFileFilter(L"").empty());
    EXPECT_EQ(ParseFileFilter(L"Only a name").size(), 0u);
    EXPECT_EQ(ParseFileFilter(L"A|*.a|B").size(), 1u);       // dangling name dropped
    EXPECT_EQ(ParseFileFilter(L"A|*.a||B|*.b|").size(), 1u); // stops at the empty entry
}

} // namespace
