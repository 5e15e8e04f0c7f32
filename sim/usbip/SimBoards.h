// The "sim:" paths of a set of simulated boards made from one settings text, as
// `velora sim attach` and `velora sim serve` take it ("block1=8,image1=flash-%d.img", with or
// without the "sim:" prefix). Board n (from 1) has "%d" replaced by n everywhere; a board
// without serial= gets "SIM-" and its number as serial, so that every board is a device of its
// own. With more than one board, serial=, image1=, image2= and log= must contain "%d": two
// boards never share a serial or a file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velora::sim::usbip {

inline constexpr int SIM_BOARDS_MAX = 64;

// The paths of boards 1..count. Empty, with `problem` saying why, when count is outside
// 1..SIM_BOARDS_MAX, a key that must carry "%d" does not, or a board's path is no valid
// "sim:" path.
std::vector<std::wstring> SimBoardPaths(std::wstring_view settings, int count,
                                        std::string& problem);

}  // namespace velora::sim::usbip
