// The table of driver back-ends, keyed by path prefix, and the opening of a path through it.
//
// A back-end that lives outside the device library (the simulator) joins the table when a
// program asks it to (sim/backend/SimBackend.h), so that only programs that do can reach it:
// the shipping dialog program has no "sim:" entry at all. Prefixes are compared with
// base::HasPathPrefix (ASCII case folded).
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "device/backends/DriverInterface.h"

namespace velora {

// Opens one path of the back-end's prefix; null with DriverLastError() set when it cannot.
using DriverBackendOpen = std::unique_ptr<DriverInterface> (*)(const wchar_t* path);

struct DriverBackend {
  std::wstring_view prefix;  // e.g. L"sim:"; must outlive the program (a literal)
  DriverBackendOpen open;
};

// Adds a back-end. False (and nothing changes) when the prefix is empty or already taken,
// or `open` is null. Safe from any thread, also while a shared library loads.
bool RegisterDriverBackend(DriverBackend backend);

// The back-end whose prefix starts `path`, if any (registered ones and the platform's own).
const DriverBackend* FindDriverBackend(std::wstring_view path);

// Opens a device-interface path for reading and writing, without sharing, only if it exists.
// Returns null when it cannot be opened (DriverLastError() tells why). The path's prefix picks
// the back-end; a path that no entry claims goes to the platform's DFU driver. A null path
// opens nothing.
std::unique_ptr<DriverInterface> OpenDriverInterface(const wchar_t* path);

// Replaces the platform driver for every path that no registered prefix claims (tests use it
// to drive the transport with a scripted driver); an empty function restores the platform
// driver. Safe to call while other threads open devices.
using DriverInterfaceFactory = std::function<std::unique_ptr<DriverInterface>(const wchar_t* path)>;
void SetDriverInterfaceFactory(DriverInterfaceFactory factory);

}  // namespace velora
