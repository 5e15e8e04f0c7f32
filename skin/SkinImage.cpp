/*
 * Decodes a skin picture and scales its colours by alpha in place, the form AlphaBlend expects.
 */
#include "skin/SkinImage.h"

void PremultiplyAlpha(CImage& image)
{
    if (image.IsNull() || image.GetBPP() != 32)
        return;
    for (int x = 0; x < image.GetWidth(); ++x) {
        for (int y = 0; y < image.GetHeight(); ++y) {
            auto* pPixel = static_cast<unsigned char*>(image.GetPixelAddress(x, y));
            const unsigned alpha = pPixel[3];
            // With alpha 128, a channel of 200 becomes 25600 / 255 = 100; a second pass over the
            // same image would darken it to 50.
            pPixel[0] = static_cast<unsigned char>(pPixel[0] * alpha / 255);
            pPixel[1] = static_cast<unsigned char>(pPixel[1] * alpha / 255);
            pPixel[2] = static_cast<unsigned char>(pPixel[2] * alpha / 255);
        }
    }
}

bool LoadSkinImage(CImage& image, const std::wstring& strPath)
{
    if (FAILED(image.Load(strPath.c_str())))
        return false;
    if (image.GetBPP() == 32)
        PremultiplyAlpha(image);
    return true;
}
