# 64-bit Arm Linux (Debian's aarch64-linux-gnu cross compiler), its libraries installed through
# multiarch (libusb-1.0-0-dev:arm64 and the others scripts/install-deps.sh names), so they lie in
# /usr/lib/aarch64-linux-gnu beside the build machine's own.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# Only the arm64 libraries' pkg-config files, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
# Built programs run under user-mode QEMU (Debian's qemu-user): the generated man page and
# completion, and the smoke test of the package (scripts/check-arm64.sh).
# -L gives the cross toolchain's loader; its own C library must come with it (the multiarch
# libc6:arm64 is another build, and the two must not mix), the other libraries from multiarch.
set(CMAKE_CROSSCOMPILING_EMULATOR
    qemu-aarch64 -L /usr/aarch64-linux-gnu -E LD_LIBRARY_PATH=/usr/aarch64-linux-gnu/lib)
