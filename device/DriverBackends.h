// The driver back-ends OpenDriverInterface chooses from (internal to the device library).
#pragma once

#include <cstdint>
#include <memory>

#include "device/DriverInterface.h"

// Last-error values the back-ends set themselves (the Windows codes of the same meaning).
inline constexpr std::uint32_t DRIVER_ERROR_FILE_NOT_FOUND = 2;
inline constexpr std::uint32_t DRIVER_ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr std::uint32_t DRIVER_ERROR_INVALID_PARAMETER = 87;

// The simulated bootloader, for paths starting with "sim:".
std::unique_ptr<DriverInterface> OpenSimDriverInterface(const wchar_t* path);

// The platform's DFU driver: the Windows driver on Windows; elsewhere there is none and every
// path fails to open.
std::unique_ptr<DriverInterface> OpenPlatformDriverInterface(const wchar_t* path);
