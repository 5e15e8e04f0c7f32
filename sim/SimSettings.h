// The settings a "sim:" path carries, and their parser.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/Simulator.h"

namespace velora::sim {

inline constexpr std::size_t SIM_INFO1_MAX = 31;  // bytes of text, without the NUL
inline constexpr std::size_t SIM_INFO2_MAX = 7;
inline constexpr std::size_t SIM_APP_MAX = 31;
inline constexpr std::size_t SIM_SERIAL_MAX = 126;  // a USB string descriptor's UTF-16 limit

// Every simulated device's path starts with this, in any mix of case ("SIM:" too).
inline constexpr std::wstring_view SIM_PATH_PREFIX = L"sim:";

// The USB id a simulated device reports unless vid=/pid= say otherwise: the open test id of
// the pid.codes vendor, which no product ships with.
inline constexpr std::uint16_t SIM_DEFAULT_VID = 0x1209;
inline constexpr std::uint16_t SIM_DEFAULT_PID = 0x0001;

struct SimSettings {
  std::uint32_t productId = 0xAABB0011;
  std::uint32_t blockKiB1 = 4;
  std::uint32_t blockKiB2 = 4;
  std::string info1 = "Velora simulated bootloader";  // UTF-8, as the device sends it
  std::string info2 = "sim";
  std::string appText = "sim-app";
  std::uint8_t odm = 0;
  std::wstring image1;  // empty: area 1 lives in memory only
  std::wstring image2;
  std::wstring logFile;
  std::optional<std::uint32_t> unplugAfter;  // control requests served before the device is gone
  // stall=, timeout=, short=, badstatus=: REQUEST[:N], the nth (default first) control request
  // with that bRequest fails so, once; e.g. stall=2 stalls the product request.
  std::vector<Fault> faults;
  std::uint8_t configs = 1;
  std::uint32_t eraseDelayUs = 0;
  std::uint32_t writeDelayUs = 0;
  std::string serial;  // UTF-8; empty: discovery derives one from the path
  std::uint16_t vid = SIM_DEFAULT_VID;
  std::uint16_t pid = SIM_DEFAULT_PID;
};

// True when `path` starts with SIM_PATH_PREFIX in any mix of case.
bool IsSimPath(std::wstring_view path);

// Parses "sim:" followed by optional comma-separated key=value items. Empty when the prefix
// is missing, an item is empty or has no '=', a key is unknown or repeated (prefix and keys
// are compared without regard to case), a number is
// malformed or out of range, a text does not fit its field or a file name is empty.
std::optional<SimSettings> ParseSimPath(std::wstring_view path);

}  // namespace velora::sim
