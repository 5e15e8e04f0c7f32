/*
 * Implements the device context and GDI object wrappers on top of the Win32 calls. The object
 * creators share one path: the new handle is made first, then Attach deletes the old one and
 * stores the new, even if it is null. A failed creation therefore leaves the wrapper empty, and
 * the result is simply whether a handle is held.
 */
#include "framework/Gdi.h"

#include <cstdlib>

SIZE CDCHandle::GetTextExtent(const wchar_t* lpszString, int nCount) const
{
    SIZE size{0, 0};
    if (!::GetTextExtentPoint32W(m_hDC, lpszString, nCount, &size))
        size = SIZE{0, 0};
    return size;
}

BOOL CDCHandle::FillSolidRect(const RECT& rect, COLORREF crColor) const
{
    // The temporary brush deletes itself on return, after the fill has used it.
    CBrush brush;
    if (!brush.CreateSolidBrush(crColor))
        return FALSE;
    return FillRect(rect, brush) != 0;
}

BOOL CDCHandle::AlphaBlend(int x, int y, int nWidth, int nHeight, HDC hSrcDC, int xSrc, int ySrc,
                           int nSrcWidth, int nSrcHeight, BLENDFUNCTION blend) const
{
    // The leading :: is needed; without it the name would resolve to this member.
    return ::AlphaBlend(m_hDC, x, y, nWidth, nHeight, hSrcDC, xSrc, ySrc, nSrcWidth, nSrcHeight,
                        blend);
}

BOOL CDC::CreateCompatibleDC(HDC hDC)
{
    // Frees the DC held so far, which would otherwise leak when the object is reused.
    DeleteDC();
    m_hDC = ::CreateCompatibleDC(hDC);
    return m_hDC != nullptr;
}

void CDC::DeleteDC()
{
    if (m_hDC)
        ::DeleteDC(m_hDC);
    m_hDC = nullptr;
}

CPaintDC::CPaintDC(HWND hWnd) : m_hWnd(hWnd)
{
    // m_ps must live as long as the object, since the destructor passes it to EndPaint.
    m_hDC = ::BeginPaint(hWnd, &m_ps);
}

// For 90 (9 points) at 96 dots per inch the height is 96 * 90 / 720 = 12 pixels, stored as -12 if
// logical units are pixels. A negative lfHeight asks for character height, a positive one for cell
// height.
BOOL CFont::CreatePointFont(int nPointSize, const wchar_t* lpszFaceName, HDC hDC)
{
    LOGFONTW logFont{};
    logFont.lfCharSet = DEFAULT_CHARSET;
    if (lpszFaceName)
        lstrcpynW(logFont.lfFaceName, lpszFaceName, LF_FACESIZE);

    HDC hScreenDC = hDC ? nullptr : ::GetDC(nullptr);
    HDC hMeasureDC = hDC ? hDC : hScreenDC;
    // Tenths of a point to device pixels, then to the DC's logical units.
    POINT pt{0, ::GetDeviceCaps(hMeasureDC, LOGPIXELSY) * nPointSize / 720};
    // Converting the origin too and subtracting it removes any window or viewport offset, leaving
    // only the scale.
    POINT ptOrigin{0, 0};
    ::DPtoLP(hMeasureDC, &pt, 1);
    ::DPtoLP(hMeasureDC, &ptOrigin, 1);
    logFont.lfHeight = -std::abs(pt.y - ptOrigin.y);
    if (hScreenDC)
        ::ReleaseDC(nullptr, hScreenDC);
    return CreateFontIndirect(logFont);
}

BOOL CFont::CreateFontIndirect(const LOGFONTW& logFont)
{
    Attach(::CreateFontIndirectW(&logFont));
    return !IsNull();
}

BOOL CBrush::CreateSolidBrush(COLORREF crColor)
{
    Attach(::CreateSolidBrush(crColor));
    return !IsNull();
}

BOOL CPen::CreatePen(int nPenStyle, int nWidth, COLORREF crColor)
{
    Attach(::CreatePen(nPenStyle, nWidth, crColor));
    return !IsNull();
}

BOOL CRgn::CreateRectRgn(int x1, int y1, int x2, int y2)
{
    Attach(::CreateRectRgn(x1, y1, x2, y2));
    return !IsNull();
}

BOOL CRgn::CreateRoundRectRgn(int x1, int y1, int x2, int y2, int nEllipseWidth, int nEllipseHeight)
{
    Attach(::CreateRoundRectRgn(x1, y1, x2, y2, nEllipseWidth, nEllipseHeight));
    return !IsNull();
}

BOOL CBitmap::CreateCompatibleBitmap(HDC hDC, int nWidth, int nHeight)
{
    Attach(::CreateCompatibleBitmap(hDC, nWidth, nHeight));
    return !IsNull();
}

BOOL CBitmap::CreateDIBSection32(int nWidth, int nHeight, void** ppBits)
{
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = nWidth;
    bmi.bmiHeader.biHeight = -nHeight; // top-down
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    void* pBits = nullptr;
    // A size that is not positive skips the call and attaches null, so the previous bitmap is
    // dropped here as well.
    Attach(nWidth > 0 && nHeight > 0
               ? ::CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &pBits, nullptr, 0)
               : nullptr);
    // Rows of 32-bit pixels need no padding: 3 by 2 pixels take 3 * 4 * 2 = 24 bytes.
    if (!IsNull())
        ZeroMemory(pBits, static_cast<size_t>(nWidth) * 4 * static_cast<size_t>(nHeight));
    // The pixels belong to the bitmap, so the pointer handed out is valid only until that is
    // deleted or replaced.
    if (ppBits)
        *ppBits = IsNull() ? nullptr : pBits;
    return !IsNull();
}
