#!/usr/bin/env python3
"""Builds the fuzz targets' seed corpora from readable descriptions.

Each fuzz/seeds/<target>.txt describes seeds; every seed becomes
fuzz/corpus/<target>/<name>.bin. Files in a corpus folder that no description produces
(regression inputs saved from crashes, named regression-*) are left alone.

Description language, one item per line, '#' starts a comment:

    seed NAME                  starts a seed (ends at the next 'seed' or the end of the file)
    u8 N | u16 N | u32 N | u64 N
                               little-endian integers; N is decimal, 0x-hex or a NAME below
    bytes HEX...               raw bytes, e.g. "bytes de ad be ef"
    fill COUNT BYTE            COUNT copies of BYTE
    text WIDTH "TEXT"          TEXT in a field of WIDTH bytes, NUL-padded (cut to WIDTH)
    package product=N count=N [magic=N] [reserved=N]
                               a 16-byte package header (magic defaults to PACKAGE_MAGIC)
    section address=N length=N area=N [info=HEX] [magic=N]
                               a 32-byte section header (data follows with fill/bytes)
    frame ... endframe         the items between, preceded by their length as one byte
    hexrecord type=N offset=N [data=HEX]
                               one Intel HEX record as a line of text, its length and checksum
                               worked out
    line "TEXT" | crlfline "TEXT"
                               TEXT and a newline (LF, or CR LF)

Names: PACKAGE_MAGIC, SECTION_MAGIC, KNOWN_PRODUCT, DEVICE_INFO_SIGNATURE, APP_INFO_SIGNATURE.

Usage: fuzz/make-corpus.py [--check]   (--check: fail when a committed seed is out of date)
"""
import pathlib
import shlex
import struct
import sys

NAMES = {
    "PACKAGE_MAGIC": 0xBB7863D1,
    "SECTION_MAGIC": 0xBB7863DD,
    "KNOWN_PRODUCT": 0xAABB0011,
    "DEVICE_INFO_SIGNATURE": 0x5B5A5B5A,
    "APP_INFO_SIGNATURE": 0x675429AB,
}

HERE = pathlib.Path(__file__).resolve().parent


class DescriptionError(Exception):
    pass


def number(text):
    if text in NAMES:
        return NAMES[text]
    try:
        return int(text, 0)
    except ValueError:
        raise DescriptionError(f"not a number: {text!r}") from None


def keywords(words, required, optional):
    values = dict(optional)
    for word in words:
        key, sep, value = word.partition("=")
        if not sep or key not in set(required) | set(optional):
            raise DescriptionError(f"unexpected {word!r}")
        values[key] = value
    missing = [key for key in required if key not in values]
    if missing:
        raise DescriptionError(f"missing {', '.join(missing)}")
    return values


def hex_bytes(words):
    text = "".join(words)
    try:
        return bytes.fromhex(text)
    except ValueError:
        raise DescriptionError(f"not hex: {text!r}") from None


def item_bytes(words):
    op, args = words[0], words[1:]
    if op in ("u8", "u16", "u32", "u64") and len(args) == 1:
        fmt = {"u8": "<B", "u16": "<H", "u32": "<I", "u64": "<Q"}[op]
        return struct.pack(fmt, number(args[0]))
    if op == "bytes":
        return hex_bytes(args)
    if op == "fill" and len(args) == 2:
        return bytes([number(args[1])]) * number(args[0])
    if op == "text" and len(args) == 2:
        width = number(args[0])
        return args[1].encode("utf-8")[:width].ljust(width, b"\0")
    if op == "package":
        v = keywords(args, ["product", "count"], {"magic": "PACKAGE_MAGIC", "reserved": "0"})
        return struct.pack("<4I", number(v["magic"]), number(v["product"]),
                           number(v["reserved"]), number(v["count"]))
    if op == "section":
        v = keywords(args, ["address", "length", "area"], {"info": "", "magic": "SECTION_MAGIC"})
        info = bytes.fromhex(v["info"]).ljust(16, b"\0")[:16]
        return struct.pack("<4I", number(v["magic"]), number(v["address"]),
                           number(v["length"]), number(v["area"])) + info
    if op == "hexrecord":
        v = keywords(args, ["type", "offset"], {"data": ""})
        data = bytes.fromhex(v["data"])
        offset = number(v["offset"])
        record = bytes([len(data), offset >> 8, offset & 0xFF, number(v["type"])]) + data
        record += bytes([-sum(record) & 0xFF])
        return b":" + record.hex().upper().encode() + b"\n"
    if op in ("line", "crlfline") and len(args) == 1:
        return args[0].encode("utf-8") + (b"\n" if op == "line" else b"\r\n")
    raise DescriptionError(f"unknown item: {' '.join(words)!r}")


def parse(path):
    seeds = {}
    name = None
    frames = []  # open frames: the bytes gathered so far in each
    for lineno, line in enumerate(path.read_text().splitlines(), 1):
        try:
            words = shlex.split(line, comments=True)
            if not words:
                continue
            if words[0] == "seed":
                if frames:
                    raise DescriptionError("frame not closed before the next seed")
                if len(words) != 2 or words[1] in seeds:
                    raise DescriptionError("a seed needs one new name")
                name = words[1]
                seeds[name] = bytearray()
                continue
            if name is None:
                raise DescriptionError("item before the first seed")
            if words == ["frame"]:
                frames.append(bytearray())
                continue
            if words == ["endframe"]:
                if not frames:
                    raise DescriptionError("endframe without frame")
                body = frames.pop()
                if len(body) > 255:
                    raise DescriptionError("a frame holds at most 255 bytes")
                out = frames[-1] if frames else seeds[name]
                out += bytes([len(body)]) + body
                continue
            (frames[-1] if frames else seeds[name]).extend(item_bytes(words))
        except DescriptionError as error:
            raise SystemExit(f"{path}:{lineno}: {error}")
    if frames:
        raise SystemExit(f"{path}: frame not closed at the end")
    return seeds


def main():
    check = "--check" in sys.argv[1:]
    stale = []
    for description in sorted((HERE / "seeds").glob("*.txt")):
        corpus = HERE / "corpus" / description.stem
        corpus.mkdir(parents=True, exist_ok=True)
        for name, data in parse(description).items():
            target = corpus / f"{name}.bin"
            if target.exists() and target.read_bytes() == bytes(data):
                continue
            if check:
                stale.append(str(target))
            else:
                target.write_bytes(bytes(data))
                print(f"wrote {target.relative_to(HERE.parent)} ({len(data)} bytes)")
    if stale:
        raise SystemExit("out of date: " + ", ".join(stale))


if __name__ == "__main__":
    main()
