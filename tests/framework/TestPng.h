/*
 * Builds a whole PNG in memory and saves it with a single write. Write lays out the scanlines,
 * ZlibStored wraps them as a zlib stream, and PutChunk frames the header, data and end chunks with
 * their length and checksum. PutU32 supplies the big-endian integers used along the way, and
 * WriteSolid is a shortcut into Write. No state is kept between calls.
 */
#pragma once
// Writes small PNG files for the tests: 8-bit RGBA (colour type 6) or RGB (type 2),
// stored (uncompressed) deflate blocks, so no compression library is needed.

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace testpng {

struct Rgba {
    uint8_t r, g, b, a;
};

// Bitwise CRC-32. Inverting on entry and exit cancels out between calls, so passing an earlier
// result as crc continues the sum over the next piece of data.
inline uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0)
{
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is applied without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

// type must supply at least four characters. The length counts the data alone, while the CRC
// covers type and data but not the length. The 13-byte header thus becomes a chunk of 4 + 4 + 13 +
// 4 = 25 bytes.
inline void PutChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data)
{
    PutU32(out, static_cast<uint32_t>(data.size()));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    PutU32(out, Crc32(body.data(), body.size()));
}

// A zlib stream of stored blocks.
inline std::vector<uint8_t> ZlibStored(const std::vector<uint8_t>& raw)
{
    // Read as a big-endian number the two header bytes must be a multiple of 31: 0x7801 is 30721,
    // or 31 * 991.
    std::vector<uint8_t> out{0x78, 0x01};
    size_t pos = 0;
    // The body runs at least once, so empty input still yields the final block that a deflate
    // stream needs.
    do {
        // A stored block has a 16-bit length, so 70000 bytes are split into 65535 and 4465.
        const size_t len = std::min<size_t>(65535, raw.size() - pos);
        const bool last = pos + len == raw.size();
        out.push_back(last ? 1 : 0);
        // Length, then its complement, both low byte first, unlike the PNG fields. 18 bytes give
        // 12 00 ED FF in hex.
        out.push_back(static_cast<uint8_t>(len));
        out.push_back(static_cast<uint8_t>(len >> 8));
        out.push_back(static_cast<uint8_t>(~len));
        out.push_back(static_cast<uint8_t>(~len >> 8));
        out.insert(out.end(), raw.begin() + static_cast<ptrdiff_t>(pos),
                   raw.begin() + static_cast<ptrdiff_t>(pos + len));
        pos += len;
    } while (pos < raw.size());
    // Adler-32 over the uncompressed bytes. Reducing at every step keeps both sums below 65521, so
    // each fits its 16-bit half.
    uint32_t a = 1, b = 0;
    for (uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    PutU32(out, (b << 16) | a);
    return out;
}

// pixels: width * height values, rows top to bottom. withAlpha false writes RGB only.
inline bool Write(const std::wstring& path, int width, int height, const std::vector<Rgba>& pixels,
                  bool withAlpha = true)
{
    std::vector<uint8_t> raw;
    for (int y = 0; y < height; ++y) {
        // Every scanline starts with a filter byte; 0 means the bytes are unfiltered.
        raw.push_back(0);
        for (int x = 0; x < width; ++x) {
            const Rgba& p = pixels[static_cast<size_t>(y) * static_cast<size_t>(width) +
                                   static_cast<size_t>(x)];
            raw.insert(raw.end(), {p.r, p.g, p.b});
            if (withAlpha)
                raw.push_back(p.a);
        }
    }
    std::vector<uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    PutU32(header, static_cast<uint32_t>(width));
    PutU32(header, static_cast<uint32_t>(height));
    // Bit depth, colour type, then compression, filter and interlace methods, all 0.
    header.insert(header.end(), {8, static_cast<uint8_t>(withAlpha ? 6 : 2), 0, 0, 0});
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", ZlibStored(raw));
    PutChunk(png, "IEND", {});
    HANDLE hFile = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const BOOL ok =
        ::WriteFile(hFile, png.data(), static_cast<DWORD>(png.size()), &written, nullptr);
    ::CloseHandle(hFile);
    // A short write counts as failure too.
    return ok && written == png.size();
}

// One colour all over.
inline bool WriteSolid(const std::wstring& path, int width, int height, Rgba colour,
                       bool withAlpha = true)
{
    return Write(
        path, width, height,
        std::vector<Rgba>(static_cast<size_t>(width) * static_cast<size_t>(height), colour),
        withAlpha);
}

} // namespace testpng
