// PremultiplyAlpha and the loading of skin pictures.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <iterator>

#include "skin/SkinImage.h"
#include "tests/framework/TestPng.h"
#include "tests/framework/TestSupport.h"

namespace {

using testpng::Rgba;
using testsupport::ScratchDir;

// Checks that colour bytes are scaled by alpha in 32-bit images only, first on images built in
// memory and then on PNG files loaded through LoadSkinImage. Expected values are written in memory
// order, blue first, and the alpha byte itself must come through unchanged.
struct PixelCase {
    uint8_t in[4]; // blue, green, red, alpha
    uint8_t out[4];
};

TEST(PremultiplyAlphaTest, ScalesColoursByAlphaRoundingDown)
{
    // Each colour becomes colour * alpha / 255, rounded down: 200 * 128 / 255 = 100.39 gives 100.
    // With alpha 1, 255 stays 1 while 254 drops to 0, which a division by 256 would get wrong.
    const PixelCase cases[] = {
        {{200, 100, 50, 128}, {100, 50, 25, 128}},
        {{200, 100, 50, 255}, {200, 100, 50, 255}},
        {{255, 254, 1, 1}, {1, 0, 0, 1}},
        {{255, 255, 255, 0}, {0, 0, 0, 0}},
    };
    CImage image;
    // Each case fills one column over two rows, so a mistake in stepping from row to row shows up
    // too.
    ASSERT_TRUE(image.Create(static_cast<int>(std::size(cases)), 2, 32));
    for (int x = 0; x < image.GetWidth(); ++x)
        for (int y = 0; y < 2; ++y)
            std::memcpy(image.GetPixelAddress(x, y), cases[x].in, 4);

    PremultiplyAlpha(image);

    for (int x = 0; x < image.GetWidth(); ++x) {
        for (int y = 0; y < 2; ++y) {
            const auto* p = static_cast<const uint8_t*>(image.GetPixelAddress(x, y));
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(p[i], cases[x].out[i]) << "case " << x << " row " << y << " byte " << i;
        }
    }
}

TEST(PremultiplyAlphaTest, LeavesOtherDepthsAndEmptyImagesAlone)
{
    CImage image;
    ASSERT_TRUE(image.Create(2, 1, 24));
    auto* p = static_cast<uint8_t*>(image.GetPixelAddress(1, 0));
    p[0] = 200;
    p[1] = 100;
    p[2] = 50;
    PremultiplyAlpha(image);
    EXPECT_EQ(p[0], 200);
    EXPECT_EQ(p[1], 100);
    EXPECT_EQ(p[2], 50);

    CImage empty;
    PremultiplyAlpha(empty); // nothing to do, no crash
    EXPECT_TRUE(empty.IsNull());
}

TEST(LoadSkinImageTest, PremultipliesOnly32BitPictures)
{
    ScratchDir dir;
    // Rgba takes red first, while the bytes read back below start with blue: 200, 100, 50 at alpha
    // 128 become 100, 50, 25.
    ASSERT_TRUE(testpng::WriteSolid(dir.path() + L"rgba.png", 2, 2, Rgba{50, 100, 200, 128}));
    ASSERT_TRUE(testpng::WriteSolid(dir.path() + L"rgb.png", 2, 2, Rgba{50, 100, 200, 255}, false));

    CImage rgba;
    ASSERT_TRUE(LoadSkinImage(rgba, dir.path() + L"rgba.png"));
    ASSERT_EQ(rgba.GetBPP(), 32);
    const auto* p = static_cast<const uint8_t*>(rgba.GetPixelAddress(1, 1));
    EXPECT_EQ(p[0], 100);
    EXPECT_EQ(p[1], 50);
    EXPECT_EQ(p[2], 25);
    EXPECT_EQ(p[3], 128);

    CImage rgb;
    ASSERT_TRUE(LoadSkinImage(rgb, dir.path() + L"rgb.png"));
    ASSERT_EQ(rgb.GetBPP(), 24);
    p = static_cast<const uint8_t*>(rgb.GetPixelAddress(1, 1));
    EXPECT_EQ(p[0], 200);
    EXPECT_EQ(p[1], 100);
    EXPECT_EQ(p[2], 50);

    CImage missing;
    // A failed load must report false and also leave the image null.
    EXPECT_FALSE(LoadSkinImage(missing, dir.path() + L"nothing.png"));
    EXPECT_TRUE(missing.IsNull());
}

} // namespace
