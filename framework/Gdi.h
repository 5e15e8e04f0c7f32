#pragma once
// Classes: CDCHandle, CDC, CPaintDC, CClientDC, CGdiObjectT, CFont, CBrush, CPen, CRgn,
// CBitmap, CSelectObject — device contexts and GDI objects with RAII, so that every
// selection is undone and every object deleted on every path.
//
// CDCHandle wraps an HDC it does not own; CDC owns a memory DC (DeleteDC), CPaintDC a
// BeginPaint/EndPaint pair, CClientDC a GetDC/ReleaseDC pair. GDI objects delete their
// handle on destruction unless Detach() hands it on (for example a region given to
// SetWindowRgn). CSelectObject selects an object and puts the previous one back when it
// goes out of scope; declare it after the object it selects, so it is undone first.

#include <windows.h>

#include <string>
#include <utility>

class CDCHandle {
public:
    CDCHandle() = default;
    explicit CDCHandle(HDC hDC) : m_hDC(hDC) {}

    // Attributes
    HDC m_hDC = nullptr;
    operator HDC() const { return m_hDC; }
    bool IsNull() const { return m_hDC == nullptr; }

    // Operations
    HGDIOBJ SelectObject(HGDIOBJ hObject) const { return ::SelectObject(m_hDC, hObject); }
    int SetBkMode(int nBkMode) const { return ::SetBkMode(m_hDC, nBkMode); }
    COLORREF SetTextColor(COLORREF crColor) const { return ::SetTextColor(m_hDC, crColor); }
    int SetStretchBltMode(int nMode) const { return ::SetStretchBltMode(m_hDC, nMode); }
    int GetStretchBltMode() const { return ::GetStretchBltMode(m_hDC); }
    int GetDeviceCaps(int nIndex) const { return ::GetDeviceCaps(m_hDC, nIndex); }
    COLORREF GetPixel(int x, int y) const { return ::GetPixel(m_hDC, x, y); }

    BOOL TextOut(int x, int y, const wchar_t* lpszString, int nCount) const
    {
        return ::TextOutW(m_hDC, x, y, lpszString, nCount);
    }
    BOOL TextOut(int x, int y, const std::wstring& str) const
    {
        return TextOut(x, y, str.c_str(), static_cast<int>(str.size()));
    }
    // Extent of the text in the selected font; (0, 0) on failure.
    SIZE GetTextExtent(const wchar_t* lpszString, int nCount) const;
    SIZE GetTextExtent(const std::wstring& str) const
    {
        return GetTextExtent(str.c_str(), static_cast<int>(str.size()));
    }

    int FillRect(const RECT& rect, HBRUSH hBrush) const { return ::FillRect(m_hDC, &rect, hBrush); }
    // Fills with a colour through a temporary brush.
    BOOL FillSolidRect(const RECT& rect, COLORREF crColor) const;
    BOOL RoundRect(const RECT& rect, int nEllipseWidth, int nEllipseHeight) const
    {
        return ::RoundRect(m_hDC, rect.left, rect.top, rect.right, rect.bottom, nEllipseWidth,
                           nEllipseHeight);
    }
    BOOL DrawIcon(int x, int y, HICON hIcon) const { return ::DrawIcon(m_hDC, x, y, hIcon); }

    BOOL BitBlt(int x, int y, int nWidth, int nHeight, HDC hSrcDC, int xSrc, int ySrc,
                DWORD dwRop) const
    {
        return ::BitBlt(m_hDC, x, y, nWidth, nHeight, hSrcDC, xSrc, ySrc, dwRop);
    }
    BOOL StretchBlt(int x, int y, int nWidth, int nHeight, HDC hSrcDC, int xSrc, int ySrc,
                    int nSrcWidth, int nSrcHeight, DWORD dwRop) const
    {
        return ::StretchBlt(m_hDC, x, y, nWidth, nHeight, hSrcDC, xSrc, ySrc, nSrcWidth, nSrcHeight,
                            dwRop);
    }
    BOOL AlphaBlend(int x, int y, int nWidth, int nHeight, HDC hSrcDC, int xSrc, int ySrc,
                    int nSrcWidth, int nSrcHeight, BLENDFUNCTION blend) const;
};

// Owns a memory DC.
class CDC : public CDCHandle {
public:
    CDC() = default;
    ~CDC() { DeleteDC(); }
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    BOOL CreateCompatibleDC(HDC hDC);
    void DeleteDC();
};

// BeginPaint on construction, EndPaint on destruction.
class CPaintDC : public CDCHandle {
public:
    explicit CPaintDC(HWND hWnd);
    ~CPaintDC() { ::EndPaint(m_hWnd, &m_ps); }
    CPaintDC(const CPaintDC&) = delete;
    CPaintDC& operator=(const CPaintDC&) = delete;

    PAINTSTRUCT m_ps{};
    HWND m_hWnd;
};

// The client area's DC: GetDC on construction, ReleaseDC on destruction.
class CClientDC : public CDCHandle {
public:
    explicit CClientDC(HWND hWnd) : CDCHandle(::GetDC(hWnd)), m_hWnd(hWnd) {}
    ~CClientDC()
    {
        if (m_hDC)
            ::ReleaseDC(m_hWnd, m_hDC);
    }
    CClientDC(const CClientDC&) = delete;
    CClientDC& operator=(const CClientDC&) = delete;

    HWND m_hWnd;
};

// Owns one GDI object handle.
template <typename T> class CGdiObjectT {
public:
    CGdiObjectT() = default;
    explicit CGdiObjectT(T hObject) : m_hObject(hObject) {}
    ~CGdiObjectT() { DeleteObject(); }
    CGdiObjectT(const CGdiObjectT&) = delete;
    CGdiObjectT& operator=(const CGdiObjectT&) = delete;
    CGdiObjectT(CGdiObjectT&& other) noexcept : m_hObject(other.Detach()) {}
    CGdiObjectT& operator=(CGdiObjectT&& other) noexcept
    {
        if (this != &other)
            Attach(other.Detach());
        return *this;
    }

    T m_hObject = nullptr;
    operator T() const { return m_hObject; }
    bool IsNull() const { return m_hObject == nullptr; }

    // Takes ownership of hObject, deleting the handle held before.
    void Attach(T hObject)
    {
        DeleteObject();
        m_hObject = hObject;
    }
    T Detach() { return std::exchange(m_hObject, nullptr); }
    void DeleteObject()
    {
        if (m_hObject)
            ::DeleteObject(m_hObject);
        m_hObject = nullptr;
    }
};

class CFont : public CGdiObjectT<HFONT> {
public:
    // nPointSize in tenths of a point, converted to pixels with the vertical resolution
    // of hDC (of the screen when hDC is null); the face with the default character set
    // and every other attribute zero.
    BOOL CreatePointFont(int nPointSize, const wchar_t* lpszFaceName, HDC hDC = nullptr);
    BOOL CreateFontIndirect(const LOGFONTW& logFont);
};

class CBrush : public CGdiObjectT<HBRUSH> {
public:
    BOOL CreateSolidBrush(COLORREF crColor);
};

class CPen : public CGdiObjectT<HPEN> {
public:
    BOOL CreatePen(int nPenStyle, int nWidth, COLORREF crColor);
};

class CRgn : public CGdiObjectT<HRGN> {
public:
    BOOL CreateRectRgn(int x1, int y1, int x2, int y2);
    BOOL CreateRoundRectRgn(int x1, int y1, int x2, int y2, int nEllipseWidth, int nEllipseHeight);
};

class CBitmap : public CGdiObjectT<HBITMAP> {
public:
    BOOL CreateCompatibleBitmap(HDC hDC, int nWidth, int nHeight);
    // A top-down 32-bit DIB section, zero-filled; *ppBits (if given) receives its pixels.
    BOOL CreateDIBSection32(int nWidth, int nHeight, void** ppBits = nullptr);
};

// Selects an object into a DC and selects the previous one back on destruction.
class CSelectObject {
public:
    CSelectObject(HDC hDC, HGDIOBJ hObject)
        : m_hDC(hDC), m_hOld(hObject ? ::SelectObject(hDC, hObject) : nullptr)
    {}
    ~CSelectObject() { Restore(); }
    CSelectObject(const CSelectObject&) = delete;
    CSelectObject& operator=(const CSelectObject&) = delete;

    // Whether the selection took place.
    bool IsSelected() const { return m_hOld != nullptr && m_hOld != HGDI_ERROR; }
    void Restore()
    {
        if (IsSelected())
            ::SelectObject(m_hDC, m_hOld);
        m_hOld = nullptr;
    }

private:
    HDC m_hDC;
    HGDIOBJ m_hOld;
};
