#pragma once
// Classes: CImage — a picture held as a top-down DIB section: 32 bits per pixel with
// straight alpha (bytes blue, green, red, alpha) for pictures that carry alpha, 24 bits
// for those that do not. Load decodes PNG (and the other formats of the platform's
// GDI+ decoder); GDI+ is started once, at the first decode, and stopped when the process
// ends, so images may be created and destroyed in any order and number.

#include <windows.h>

class CImage {
public:
    CImage() = default;
    ~CImage() { Destroy(); }
    CImage(const CImage&) = delete;
    CImage& operator=(const CImage&) = delete;

    // Operations
    // Decodes the file; S_OK on success. On failure the image is empty (IsNull, size 0).
    HRESULT Load(const wchar_t* pszFileName);
    // An image of the given size and depth (24 or 32), all bytes zero.
    BOOL Create(int nWidth, int nHeight, int nBPP);
    void Destroy();

    // Attributes
    bool IsNull() const { return m_hBitmap == nullptr; }
    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_nHeight; }
    int GetBPP() const { return m_nBPP; }
    // Bytes from one row to the next (rows are 4-byte aligned).
    int GetPitch() const { return m_nPitch; }
    void* GetBits() { return m_pBits; }
    const void* GetBits() const { return m_pBits; }
    // First byte of pixel (x, y), counted from the top-left corner; null outside the image.
    void* GetPixelAddress(int x, int y);
    const void* GetPixelAddress(int x, int y) const;
    operator HBITMAP() const { return m_hBitmap; }

    // Drawing
    // Stretch-copies the whole image onto rectDest (SRCCOPY), in hDestDC's stretch mode.
    BOOL Draw(HDC hDestDC, const RECT& rectDest) const;
    BOOL Draw(HDC hDestDC, int xDest, int yDest, int nDestWidth, int nDestHeight, int xSrc,
              int ySrc, int nSrcWidth, int nSrcHeight) const;

private:
    HBITMAP m_hBitmap = nullptr;
    unsigned char* m_pBits = nullptr;
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nBPP = 0;
    int m_nPitch = 0;
};
