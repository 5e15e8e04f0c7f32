#!/bin/sh
# Runs a test program with umockdev's library preloaded (the emulated USB devices), as
# umockdev-wrapper does. Under AddressSanitizer the preloaded library comes before the
# sanitizer's runtime, which it must be told to accept, and the emulation's own allocations
# live for the whole process.
here=$(dirname "$0")
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$here/lsan-umockdev.supp:print_suppressions=0"
exec env LD_PRELOAD="libumockdev-preload.so.0${LD_PRELOAD:+:$LD_PRELOAD}" "$@"
