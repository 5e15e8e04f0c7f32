#!/usr/bin/env python3
"""The parts of a Debian kernel package that the test guest needs, without installing it.

  kernel-parts.py vmlinux VMLINUZ OUT
      Writes the uncompressed ELF kernel found inside VMLINUZ (its xz stream) to OUT: QEMU boots
      it through its PVH entry, which skips the decompression that is slow under emulation.
  kernel-parts.py modules MODULE_DIR NAME...
      Prints the module files that loading NAME... needs, dependencies first, one path a line,
      relative to MODULE_DIR. Dependencies come from each module's own .modinfo (depends=).
"""
import lzma
import os
import sys

XZ_MAGIC = b"\xfd7zXZ\x00"


def extract_vmlinux(vmlinuz, out):
    data = open(vmlinuz, "rb").read()
    start = data.find(XZ_MAGIC)
    while start >= 0:
        decompressor = lzma.LZMADecompressor(format=lzma.FORMAT_XZ)
        try:
            kernel = decompressor.decompress(data[start:])
        except lzma.LZMAError:
            kernel = b""
        if kernel.startswith(b"\x7fELF"):
            with open(out, "wb") as f:
                f.write(kernel)
            return 0
        start = data.find(XZ_MAGIC, start + 1)
    print(f"{vmlinuz}: no xz-compressed ELF kernel inside", file=sys.stderr)
    return 1


def module_key(name):
    return name.replace("-", "_")


def modinfo_depends(path):
    data = open(path, "rb").read()
    at = data.find(b"\x00depends=")
    if at < 0:
        return []
    end = data.index(b"\x00", at + 1)
    value = data[at + len(b"\x00depends="):end].decode()
    return [d for d in value.split(",") if d]


def resolve_modules(module_dir, names):
    files = {}
    for folder, _, entries in os.walk(module_dir):
        for entry in entries:
            if entry.endswith(".ko"):
                files[module_key(entry[:-3])] = os.path.relpath(os.path.join(folder, entry), module_dir)
    order = []
    seen = set()

    def visit(name):
        key = module_key(name)
        if key in seen:
            return
        seen.add(key)
        if key not in files:
            raise SystemExit(f"module {name} is not in {module_dir}")
        for dependency in modinfo_depends(os.path.join(module_dir, files[key])):
            visit(dependency)
        order.append(files[key])

    for name in names:
        visit(name)
    print("\n".join(order))
    return 0


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "vmlinux":
        sys.exit(extract_vmlinux(sys.argv[2], sys.argv[3]))
    if len(sys.argv) >= 4 and sys.argv[1] == "modules":
        sys.exit(resolve_modules(sys.argv[2], sys.argv[3:]))
    print(__doc__, file=sys.stderr)
    sys.exit(2)
