// The device identity queries: each opens the device at `devicePath`, issues one bootloader
// request and closes the device again. 0 on success, -1 on any failure; out arguments are
// written only on success.
#pragma once

#include <cstdint>

#include "velora/upgrade.h"

namespace velora {

std::int32_t QueryProductType(const wchar_t* devicePath, DeviceProductType* type);
std::int32_t QueryDeviceInfo(const wchar_t* devicePath, char* text32, char* text8);
std::int32_t QueryAppInfo(const wchar_t* devicePath, char* text32, DeviceODMType* odmType);

}  // namespace velora
