#pragma once
// Test helpers for windows and painting: a 32-bit DIB to paint on and read back, a
// scratch folder that can serve as the current directory, and a message pump.

#include <windows.h>

#include <cstdint>
#include <string>

#include "framework/Gdi.h"
#include "tests/support/files/ScratchFolder.h"

namespace testsupport {

struct Bgra {
    uint8_t b, g, r, a;
    bool operator==(const Bgra& o) const { return b == o.b && g == o.g && r == o.r && a == o.a; }
};

// A memory DC with a top-down 32-bit DIB selected.
class TestDib {
public:
    TestDib(int width, int height) : m_width(width), m_height(height)
    {
        m_bitmap.CreateDIBSection32(width, height, reinterpret_cast<void**>(&m_pBits));
        m_dc.CreateCompatibleDC(nullptr);
        m_hOld = ::SelectObject(m_dc, m_bitmap);
    }
    ~TestDib() { ::SelectObject(m_dc, m_hOld); }
    TestDib(const TestDib&) = delete;
    TestDib& operator=(const TestDib&) = delete;

    HDC dc() const { return m_dc; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    bool valid() const { return m_pBits != nullptr && m_dc.m_hDC != nullptr; }

    void Fill(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 0)
    {
        ::GdiFlush();
        for (int i = 0; i < m_width * m_height; ++i)
            m_pBits[i] = Bgra{b, g, r, a};
    }
    Bgra At(int x, int y) const
    {
        ::GdiFlush();
        return m_pBits[y * m_width + x];
    }

private:
    int m_width;
    int m_height;
    CBitmap m_bitmap;
    CDC m_dc;
    Bgra* m_pBits = nullptr;
    HGDIOBJ m_hOld = nullptr;
};

// A scratch folder (see tests/support) that, while an object made with enter = true exists,
// is the current directory.
class ScratchDir {
public:
    explicit ScratchDir(bool enter = true);
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    // Absolute path, ending with a backslash.
    const std::wstring& path() const { return m_path; }
    // Creates a sub-folder (and its parents) given relative to this folder.
    bool MakeDir(const std::wstring& relative) const;

private:
    velora::test::ScratchFolder m_folder;
    std::wstring m_path;
    std::wstring m_previousDir;
};

// Handles the thread's pending messages.
void PumpMessages();

} // namespace testsupport
