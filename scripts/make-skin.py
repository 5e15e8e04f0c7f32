#!/usr/bin/env python3
"""Draws the default skin pictures into res/ (standard library only).

    python3 scripts/make-skin.py [output-folder]     (default: res/ of the repository)

Writes dlgbk.png (dialog background) and normal/over/press.png in button/, close/ and min/:
32-bit RGBA PNGs with straight alpha and anti-aliased edges (4 x 4 supersampling). The
program premultiplies them when it loads them.
"""

import math
import os
import struct
import sys
import zlib

SAMPLES = 4  # supersampling per axis


# --- PNG output -------------------------------------------------------------------------

def write_png(path, width, height, pixels):
    """pixels: rows of (r, g, b, a) tuples with straight alpha."""
    raw = bytearray()
    for row in pixels:
        raw.append(0)  # filter: none
        for r, g, b, a in row:
            raw += bytes((r, g, b, a))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8-bit RGBA
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(png)


# --- Shapes and painting ----------------------------------------------------------------

def in_round_rect(x, y, x0, y0, x1, y1, r):
    if x < x0 or x > x1 or y < y0 or y > y1:
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def near_segment(x, y, ax, ay, bx, by, half_width):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    px, py = ax + t * dx, ay + t * dy
    return (x - px) ** 2 + (y - py) ** 2 <= half_width * half_width


def lerp(c0, c1, t):
    t = max(0.0, min(1.0, t))
    return tuple(a + (b - a) * t for a, b in zip(c0, c1))


def over(dst, src):
    """Straight-alpha 'over' of src (r, g, b, a in 0..1 alpha) onto dst."""
    sa, da = src[3], dst[3]
    oa = sa + da * (1 - sa)
    if oa <= 0:
        return (0.0, 0.0, 0.0, 0.0)
    rgb = tuple((s * sa + d * da * (1 - sa)) / oa for s, d in zip(src[:3], dst[:3]))
    return rgb + (oa,)


def render(width, height, layers):
    """layers: functions (x, y) -> (r, g, b, alpha 0..1) or None, painted in order."""
    rows = []
    offsets = [(i + 0.5) / SAMPLES for i in range(SAMPLES)]
    n = SAMPLES * SAMPLES
    for py in range(height):
        row = []
        for px in range(width):
            acc = [0.0, 0.0, 0.0, 0.0]  # premultiplied sums
            for oy in offsets:
                for ox in offsets:
                    x, y = px + ox, py + oy
                    colour = (0.0, 0.0, 0.0, 0.0)
                    for layer in layers:
                        src = layer(x, y)
                        if src is not None:
                            colour = over(colour, src)
                    a = colour[3]
                    acc[0] += colour[0] * a
                    acc[1] += colour[1] * a
                    acc[2] += colour[2] * a
                    acc[3] += a
            alpha = acc[3] / n
            if alpha <= 0:
                row.append((0, 0, 0, 0))
                continue
            rgb = [min(255, int(round(c / acc[3]))) for c in acc[:3]]
            row.append((rgb[0], rgb[1], rgb[2], min(255, int(round(alpha * 255)))))
        rows.append(row)
    return rows


# --- The pictures -----------------------------------------------------------------------

def background(width=520, height=420):
    # The window shows the area from (8, 8) to (width - 3, height - 3) with rounded
    # corners; the outside is left transparent.
    x0, y0, x1, y1, r = 8, 8, width - 3, height - 3, 6
    top, bottom = (44, 96, 146), (18, 46, 84)
    header_h = 46

    def body(x, y):
        if not in_round_rect(x, y, x0, y0, x1, y1, r):
            return None
        t = (y - y0) / (y1 - y0)
        c = lerp(top, bottom, t)
        # A soft light sweep from the top left.
        glow = max(0.0, 1.0 - math.hypot(x - x0, (y - y0) * 1.6) / (width * 0.9))
        c = lerp(c, (120, 170, 215), glow * 0.35)
        return c + (1.0,)

    def header(x, y):
        if not in_round_rect(x, y, x0, y0, x1, y1, r) or y > y0 + header_h:
            return None
        fade = 1.0 - (y - y0) / header_h
        return (255, 255, 255, 0.10 * fade)

    def header_line(x, y):
        if y0 + header_h <= y <= y0 + header_h + 1 and x0 + 12 <= x <= x1 - 12:
            return (160, 200, 235, 0.45)
        return None

    def rim(x, y):
        inside = in_round_rect(x, y, x0, y0, x1, y1, r)
        inner = in_round_rect(x, y, x0 + 1, y0 + 1, x1 - 1, y1 - 1, r - 1)
        if inside and not inner:
            return (150, 190, 230, 0.55)
        return None

    return width, height, render(width, height, [body, header, header_line, rim])


def push_button(state, width=140, height=36):
    x0, y0, x1, y1, r = 0.5, 0.5, width - 0.5, height - 0.5, 8
    styles = {
        "normal": ((252, 253, 255), (214, 224, 238), (128, 150, 180)),
        "over": ((240, 248, 255), (188, 218, 250), (70, 130, 200)),
        "press": ((180, 202, 228), (214, 228, 244), (50, 96, 156)),
    }
    top, bottom, edge = styles[state]

    def shadow(x, y):
        if state != "press" and in_round_rect(x, y, x0 + 1, y0 + 2, x1, y1, r):
            return (0, 0, 0, 0.22)
        return None

    def face(x, y):
        if not in_round_rect(x, y, x0, y0, x1 - 1, y1 - 1.5, r):
            return None
        if not in_round_rect(x, y, x0 + 1, y0 + 1, x1 - 2, y1 - 2.5, r - 1):
            return edge + (1.0,)
        return lerp(top, bottom, (y - y0) / (y1 - y0)) + (1.0,)

    def shine(x, y):
        if state == "press" or not in_round_rect(x, y, x0 + 2, y0 + 2, x1 - 3, y0 + height * 0.45, r - 2):
            return None
        return (255, 255, 255, 0.35)

    return width, height, render(width, height, [shadow, face, shine])


def caption_button(kind, state, width=30, height=22):
    x0, y0, x1, y1, r = 1, 1, width - 1, height - 1, 4
    plates = {
        ("close", "over"): (224, 52, 60, 0.95),
        ("close", "press"): (160, 24, 34, 0.95),
        ("min", "over"): (255, 255, 255, 0.22),
        ("min", "press"): (255, 255, 255, 0.38),
    }
    plate = plates.get((kind, state))
    cx, cy = width / 2, height / 2

    def backing(x, y):
        if plate and in_round_rect(x, y, x0, y0, x1, y1, r):
            return plate
        return None

    def glyph(x, y):
        if kind == "close":
            d = 4.5
            hit = near_segment(x, y, cx - d, cy - d, cx + d, cy + d, 0.9) or \
                near_segment(x, y, cx - d, cy + d, cx + d, cy - d, 0.9)
        else:
            hit = near_segment(x, y, cx - 5, cy + 3, cx + 5, cy + 3, 0.9)
        return (255, 255, 255, 1.0 if plate else 0.9) if hit else None

    return width, height, render(width, height, [backing, glyph])


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "res")
    pictures = {"dlgbk.png": background()}
    for state in ("normal", "over", "press"):
        pictures[f"button/{state}.png"] = push_button(state)
        pictures[f"close/{state}.png"] = caption_button("close", state)
        pictures[f"min/{state}.png"] = caption_button("min", state)
    for name, (w, h, pixels) in pictures.items():
        path = os.path.join(out, *name.split("/"))
        write_png(path, w, h, pixels)
        print(f"{path}: {w} x {h}")


if __name__ == "__main__":
    main()
