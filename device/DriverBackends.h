// The table of driver back-ends, keyed by path prefix.
//
// A back-end that lives outside the device library (the simulator) joins the table from its
// own code, so that only programs that link it can reach it: the shipping dialog program has
// no "sim:" entry at all. Prefixes are compared with base::HasPathPrefix (ASCII case folded).
#pragma once

#include <string_view>
#include <vector>

#include "device/DriverInterface.h"

namespace velora {

// Opens one path of the back-end's prefix; null with DriverLastError() set when it cannot.
using DriverBackendOpen = std::unique_ptr<DriverInterface> (*)(const wchar_t* path);

struct DriverBackend {
  std::wstring_view prefix;  // e.g. L"sim:"; must outlive the program (a literal)
  DriverBackendOpen open;
};

// Adds a back-end. False (and nothing changes) when the prefix is empty or already taken,
// or `open` is null. Safe from static initialisation and from any thread.
bool RegisterDriverBackend(DriverBackend backend);

// The back-end whose prefix starts `path`, if any (registered ones and the platform's own).
const DriverBackend* FindDriverBackend(std::wstring_view path);

// Internal to the device library: the platform's own entries (libusb's "usb:" on Linux), and
// the platform's DFU driver for every path that no entry claims (on Windows the DFU driver;
// elsewhere there is none and every such path fails to open as "file not found").
std::vector<DriverBackend> PlatformDriverBackends();
std::unique_ptr<DriverInterface> OpenPlatformDriverInterface(const wchar_t* path);

}  // namespace velora
