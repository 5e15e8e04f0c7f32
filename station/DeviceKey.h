// The one key of a device (a station's socket): its path as the device list stores it, so
// that two spellings of one path name one socket.
#pragma once

#include <string>
#include <string_view>

namespace velora::station {

std::wstring DeviceKey(std::wstring_view path);

}  // namespace velora::station
