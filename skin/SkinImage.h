#pragma once
// Loading of skin pictures: PremultiplyAlpha and LoadSkinImage.
//
// Skin pictures are PNG files below ".\res\" relative to the current directory. A 32-bit
// picture is premultiplied right after loading, as the blended drawing of the buttons
// requires; pictures of other depths are used as decoded.

#include <string>

#include "framework/Image.h"

// Multiplies blue, green and red of every pixel of a 32-bit image by its alpha byte
// (integer division by 255, rounding down); alpha stays. Other depths are left alone.
void PremultiplyAlpha(CImage& image);

// Loads folder + file name as given (the folder ends with a backslash) and premultiplies
// a 32-bit result. false, with the image empty, when the file is missing or undecodable.
bool LoadSkinImage(CImage& image, const std::wstring& strPath);
