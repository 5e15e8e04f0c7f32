// The default skin copied beside the test program: every picture is there and carries alpha.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "skin/SkinImage.h"

namespace {

std::wstring ProgramFolder()
{
    wchar_t path[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, n);
    return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

TEST(DefaultSkinTest, EveryPictureLoadsWithAlpha)
{
    const std::wstring res = ProgramFolder() + L"res\\";
    const wchar_t* files[] = {L"dlgbk.png",         L"button\\normal.png", L"button\\over.png",
                              L"button\\press.png", L"close\\normal.png",  L"close\\over.png",
                              L"close\\press.png",  L"min\\normal.png",    L"min\\over.png",
                              L"min\\press.png"};
    for (const wchar_t* file : files) {
        CImage image;
        ASSERT_TRUE(LoadSkinImage(image, res + file)) << std::wstring(file).size();
        EXPECT_EQ(image.GetBPP(), 32);
        EXPECT_GT(image.GetWidth(), 0);
    }
    // Caption pictures of one size, so the minimise button is not squeezed.
    CImage closeNormal, minNormal;
    ASSERT_TRUE(LoadSkinImage(closeNormal, res + L"close\\normal.png"));
    ASSERT_TRUE(LoadSkinImage(minNormal, res + L"min\\normal.png"));
    EXPECT_EQ(closeNormal.GetHeight(), minNormal.GetHeight());
}

} // namespace
