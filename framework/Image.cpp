/*
 * Holds a picture in a DIB section whose pixels can be both addressed directly and drawn through
 * GDI. Load opens a file with GDI+, picks the depth, lets Create allocate the rows and has GDI+
 * convert straight into them. Create and Load begin with Destroy, so the old picture is gone even
 * when they fail. Handle, pixel pointer, size and pitch are set and cleared together.
 */
#include "framework/Image.h"

#include <objidl.h>
#include <gdiplus.h>

#include <cstring>

#include "framework/Gdi.h"

namespace {

// GDI+, started at the first decode and stopped when the process ends.
class GdiplusSession {
public:
    GdiplusSession()
    {
        Gdiplus::GdiplusStartupInput input;
        m_bStarted = Gdiplus::GdiplusStartup(&m_token, &input, nullptr) == Gdiplus::Ok;
    }
    ~GdiplusSession()
    {
        if (m_bStarted)
            Gdiplus::GdiplusShutdown(m_token);
    }
    GdiplusSession(const GdiplusSession&) = delete;
    GdiplusSession& operator=(const GdiplusSession&) = delete;
    bool IsStarted() const { return m_bStarted; }

private:
    ULONG_PTR m_token = 0;
    bool m_bStarted = false;
};

// Rounds a row up to whole 32-bit units, as DIB rows require. Five pixels at 24 bits are 120 bits:
// (120 + 31) / 32 = 4 units, or 16 bytes, the last being padding.
int PitchFor(int nWidth, int nBPP)
{
    return ((nWidth * nBPP + 31) / 32) * 4;
}

} // namespace

BOOL CImage::Create(int nWidth, int nHeight, int nBPP)
{
    Destroy();
    if (nWidth <= 0 || nHeight <= 0 || (nBPP != 24 && nBPP != 32))
        return FALSE;
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = nWidth;
    bmi.bmiHeader.biHeight = -nHeight; // top-down rows
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = static_cast<WORD>(nBPP);
    bmi.bmiHeader.biCompression = BI_RGB;
    void* pBits = nullptr;
    HBITMAP hBitmap = ::CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &pBits, nullptr, 0);
    if (!hBitmap || !pBits) {
        if (hBitmap)
            ::DeleteObject(hBitmap);
        return FALSE;
    }
    // Members are set only once the section exists, so a failed creation leaves the image empty.
    m_hBitmap = hBitmap;
    m_pBits = static_cast<unsigned char*>(pBits);
    m_nWidth = nWidth;
    m_nHeight = nHeight;
    m_nBPP = nBPP;
    m_nPitch = PitchFor(nWidth, nBPP);
    std::memset(m_pBits, 0, static_cast<size_t>(m_nPitch) * static_cast<size_t>(nHeight));
    return TRUE;
}

void CImage::Destroy()
{
    if (m_hBitmap)
        ::DeleteObject(m_hBitmap);
    m_hBitmap = nullptr;
    m_pBits = nullptr;
    m_nWidth = m_nHeight = m_nBPP = m_nPitch = 0;
}

HRESULT CImage::Load(const wchar_t* pszFileName)
{
    Destroy();
    if (!pszFileName || !*pszFileName)
        return E_INVALIDARG;

    // Built when a call first reaches this line and kept until the process ends. A failed start is
    // remembered, not retried, so later loads fail too.
    static const GdiplusSession session;
    if (!session.IsStarted())
        return E_FAIL;

    Gdiplus::Bitmap* pDecoded = Gdiplus::Bitmap::FromFile(pszFileName, FALSE);
    if (!pDecoded)
        return E_OUTOFMEMORY;
    // Deletes the decoded bitmap on every return below.
    struct DeleteBitmap {
        Gdiplus::Bitmap* p;
        ~DeleteBitmap() { delete p; }
    } guard{pDecoded};
    // FromFile can return an object even when the file could not be read; the status tells.
    if (pDecoded->GetLastStatus() != Gdiplus::Ok)
        return E_FAIL;

    const UINT nWidth = pDecoded->GetWidth();
    const UINT nHeight = pDecoded->GetHeight();
    // The limit keeps the int casts and the pitch sum in range: 32767 * 32 + 31 is 1048575.
    if (nWidth == 0 || nHeight == 0 || nWidth > 0x7FFF || nHeight > 0x7FFF)
        return E_FAIL;

    // Pictures with alpha become straight-alpha 32-bit images, the others 24-bit ones.
    const bool bAlpha = Gdiplus::IsAlphaPixelFormat(pDecoded->GetPixelFormat()) != FALSE;
    const int nBPP = bAlpha ? 32 : 24;
    const Gdiplus::PixelFormat format = bAlpha ? PixelFormat32bppARGB : PixelFormat24bppRGB;

    if (!Create(static_cast<int>(nWidth), static_cast<int>(nHeight), nBPP))
        return E_OUTOFMEMORY;

    // Decode straight into our rows (top-down, same pitch).
    Gdiplus::BitmapData data{};
    // With ImageLockModeUserInputBuf GDI+ writes to the buffer described here instead of its own,
    // so stride and format must match what Create allocated.
    data.Width = nWidth;
    data.Height = nHeight;
    data.Stride = m_nPitch;
    data.PixelFormat = format;
    data.Scan0 = m_pBits;
    Gdiplus::Rect rect(0, 0, static_cast<INT>(nWidth), static_cast<INT>(nHeight));
    if (pDecoded->LockBits(&rect, Gdiplus::ImageLockModeRead | Gdiplus::ImageLockModeUserInputBuf,
                           format, &data) != Gdiplus::Ok) {
        // Drops the allocated rows, which may be blank or half filled, so that failure leaves an
        // empty image.
        Destroy();
        return E_FAIL;
    }
    pDecoded->UnlockBits(&data);
    ::GdiFlush();
    return S_OK;
}

void* CImage::GetPixelAddress(int x, int y)
{
    if (IsNull() || x < 0 || y < 0 || x >= m_nWidth || y >= m_nHeight)
        return nullptr;
    // In a 24-bit image 5 pixels wide the pitch is 16, so pixel (2, 1) starts at byte 1 * 16 + 2 *
    // 3 = 22.
    return m_pBits + static_cast<ptrdiff_t>(y) * m_nPitch +
        static_cast<ptrdiff_t>(x) * (m_nBPP / 8);
}

const void* CImage::GetPixelAddress(int x, int y) const
{
    // Casting const away is harmless because the other overload only reads members.
    return const_cast<CImage*>(this)->GetPixelAddress(x, y);
}

BOOL CImage::Draw(HDC hDestDC, const RECT& rectDest) const
{
    return Draw(hDestDC, rectDest.left, rectDest.top, rectDest.right - rectDest.left,
                rectDest.bottom - rectDest.top, 0, 0, m_nWidth, m_nHeight);
}

BOOL CImage::Draw(HDC hDestDC, int xDest, int yDest, int nDestWidth, int nDestHeight, int xSrc,
                  int ySrc, int nSrcWidth, int nSrcHeight) const
{
    if (IsNull() || !hDestDC)
        return FALSE;
    CDC memDC;
    if (!memDC.CreateCompatibleDC(hDestDC))
        return FALSE;
    // Declared after memDC, so the bitmap is deselected before the DC is deleted. Selection fails
    // while the bitmap is selected into another DC, and then nothing is drawn.
    CSelectObject select(memDC, m_hBitmap);
    if (!select.IsSelected())
        return FALSE;
    // SRCCOPY does no blending: transparent pixels of a 32-bit image overwrite the destination
    // with their stored colour.
    return ::StretchBlt(hDestDC, xDest, yDest, nDestWidth, nDestHeight, memDC, xSrc, ySrc,
                        nSrcWidth, nSrcHeight, SRCCOPY);
}
