#!/usr/bin/env python3
"""Draws the application icon of Velora and writes it as a Windows .ico file.

The picture: a teal rounded square with a white upward arrow over a white bar ("upload to
the device"). One icon group of 13 images, in this order:
  16 and 32 pixels at 4 bits per pixel (the standard 16-colour palette),
  16, 32 and 48 at 8 bits (a colour cube, the background gradient and greys),
  16, 20, 24, 32, 40, 48, 64 and 256 at 32 bits (the 256-pixel image stored as PNG).

Python 3 standard library only. Usage: scripts/make-icon.py [output.ico]
(default: app/res/Velora.ico beside this script's repository root).
"""

import os
import struct
import sys
import zlib

TOP_COLOUR = (0, 150, 136)
BOTTOM_COLOUR = (0, 92, 100)
WHITE = (255, 255, 255)

IMAGES = [(16, 4), (32, 4), (16, 8), (32, 8), (48, 8),
          (16, 32), (20, 32), (24, 32), (32, 32), (40, 32), (48, 32), (64, 32), (256, 32)]


# ---------------------------------------------------------------- shapes (unit square)

def in_round_rect(x, y, left, top, right, bottom, radius):
    if x < left or x > right or y < top or y > bottom:
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius


def in_triangle(x, y, a, b, c):
    def side(p, q):
        return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0])
    d1, d2, d3 = side(a, b), side(b, c), side(c, a)
    negative = d1 < 0 or d2 < 0 or d3 < 0
    positive = d1 > 0 or d2 > 0 or d3 > 0
    return not (negative and positive)


def in_symbol(x, y):
    """The white arrow and bar."""
    if in_triangle(x, y, (0.5, 0.15), (0.78, 0.47), (0.22, 0.47)):
        return True
    if 0.40 <= x <= 0.60 and 0.45 <= y <= 0.66:
        return True
    return in_round_rect(x, y, 0.22, 0.72, 0.78, 0.83, 0.04)


def sample(x, y):
    """Straight RGBA colour of the picture at a point of the unit square."""
    if not in_round_rect(x, y, 0.03, 0.03, 0.97, 0.97, 0.2):
        return (0, 0, 0, 0)
    if in_symbol(x, y):
        return WHITE + (255,)
    t = y
    return tuple(round(TOP_COLOUR[i] * (1 - t) + BOTTOM_COLOUR[i] * t) for i in range(3)) + (255,)


def render(size):
    """Rows of straight RGBA pixels, top row first, supersampled for smooth edges."""
    n = 8 if size <= 64 else 4
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(n):
                for sx in range(n):
                    r, g, b, a = sample((px + (sx + 0.5) / n) / size, (py + (sy + 0.5) / n) / size)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            if acc[3] == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append((round(acc[0] / acc[3]), round(acc[1] / acc[3]),
                            round(acc[2] / acc[3]), round(acc[3] / (n * n))))
        rows.append(row)
    return rows


# ---------------------------------------------------------------- palettes

VGA_16 = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
          (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
          (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]


def palette_256():
    """A 6x6x6 colour cube, 24 steps of the background gradient and 16 greys."""
    levels = [0, 51, 102, 153, 204, 255]
    colours = [(r, g, b) for r in levels for g in levels for b in levels]
    for step in range(24):
        t = step / 23
        colours.append(tuple(round(TOP_COLOUR[i] * (1 - t) + BOTTOM_COLOUR[i] * t) for i in range(3)))
    colours += [(v, v, v) for v in range(15, 256, 16)]
    return colours[:256]


def nearest(palette, colour, cache):
    if colour not in cache:
        cache[colour] = min(range(len(palette)),
                            key=lambda i: sum((palette[i][k] - colour[k]) ** 2 for k in range(3)))
    return cache[colour]


# ---------------------------------------------------------------- encoders

def row_bytes(bits_per_row):
    return ((bits_per_row + 31) // 32) * 4


def and_mask(rows, size):
    """1-bit transparency mask, bottom row first: 1 where the pixel is transparent."""
    out = bytearray()
    for row in reversed(rows):
        line = bytearray(row_bytes(size))
        for x, pixel in enumerate(row):
            if pixel[3] < 128:
                line[x // 8] |= 0x80 >> (x % 8)
        out += line
    return bytes(out)


def bitmap_image(rows, size, bpp):
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, bpp, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    palette_bytes = b''
    if bpp == 32:
        for row in reversed(rows):
            for r, g, b, a in row:
                pixels += bytes((b, g, r, a))
    else:
        palette = VGA_16 if bpp == 4 else palette_256()
        palette_bytes = b''.join(bytes((b, g, r, 0)) for r, g, b in palette)
        cache = {}
        for row in reversed(rows):
            indices = [0 if p[3] < 128 else nearest(palette, p[:3], cache) for p in row]
            line = bytearray(row_bytes(size * bpp))
            for x, index in enumerate(indices):
                if bpp == 8:
                    line[x] = index
                else:
                    line[x // 2] |= index << (4 if x % 2 == 0 else 0)
            pixels += line
    return header + palette_bytes + bytes(pixels) + and_mask(rows, size)


def png_image(rows, size):
    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xFFFFFFFF)
    raw = b''.join(b'\x00' + bytes(c for p in row for c in p) for row in rows)
    ihdr = struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr) + chunk(b'IDAT', zlib.compress(raw, 9))
            + chunk(b'IEND', b''))


def build_ico():
    rendered = {}
    images = []
    for size, bpp in IMAGES:
        if size not in rendered:
            rendered[size] = render(size)
        rows = rendered[size]
        data = png_image(rows, size) if size == 256 else bitmap_image(rows, size, bpp)
        images.append((size, bpp, data))

    out = bytearray(struct.pack('<HHH', 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, bpp, data in images:
        colours = 16 if bpp == 4 else 0
        dim = 0 if size == 256 else size
        out += struct.pack('<BBBBHHII', dim, dim, colours, 0, 1, bpp, len(data), offset)
        offset += len(data)
    for _, _, data in images:
        out += data
    return bytes(out)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, 'app', 'res', 'Velora.ico')
    os.makedirs(os.path.dirname(os.path.abspath(target)), exist_ok=True)
    with open(target, 'wb') as f:
        f.write(build_ico())
    print(target)


if __name__ == '__main__':
    main()
