/*
 * Turns one settings text into the paths of several simulated boards by putting the board's
 * number, counted from 1, in place of "%d". The settings are checked first for values the boards
 * would otherwise share, then each finished path is parsed. The result is all the paths or none:
 * on failure the list is empty and `problem` says why.
 */
#include "sim/usbip/SimBoards.h"

#include <algorithm>
#include <cwctype>
#include <optional>

#include "base/Utf8.h"
#include "sim/SimSettings.h"

namespace velora::sim::usbip {
namespace {

constexpr std::wstring_view BOARD_NUMBER = L"%d";
constexpr std::wstring_view KEYS_PER_BOARD[] = {L"serial", L"image1", L"image2", L"log"};

std::wstring Lower(std::wstring_view text) {
  std::wstring lower(text);
  for (wchar_t& c : lower) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return lower;
}

// The value of `key` among the comma-separated items, if it is there.
std::optional<std::wstring> ValueOf(std::wstring_view items, std::wstring_view key) {
  // `key` must be lower-case, since only the item's side is lowered. The first match wins. After
  // the last item `at` becomes size + 1, which ends the loop.
  std::size_t at = 0;
  while (at <= items.size()) {
    const std::size_t end = std::min(items.find(L',', at), items.size());
    const std::wstring_view item = items.substr(at, end - at);
    const std::size_t equals = item.find(L'=');
    if (equals != std::wstring_view::npos && Lower(item.substr(0, equals)) == key) {
      return std::wstring(item.substr(equals + 1));
    }
    at = end + 1;
  }
  return std::nullopt;
}

// Replaces every "%d": "a%d-%d" for board 2 becomes "a2-2".
std::wstring Numbered(std::wstring_view text, int board) {
  std::wstring out;
  const std::wstring number = std::to_wstring(board);
  std::size_t at = 0;
  for (std::size_t hit; (hit = text.find(BOARD_NUMBER, at)) != std::wstring_view::npos;
       at = hit + BOARD_NUMBER.size()) {
    out.append(text.substr(at, hit - at)).append(number);
  }
  return out.append(text.substr(at));
}

}  // namespace

std::vector<std::wstring> SimBoardPaths(std::wstring_view settings, int count,
                                        std::string& problem) {
  if (count < 1 || count > SIM_BOARDS_MAX) {
    problem = "the number of boards must be 1 to " + std::to_string(SIM_BOARDS_MAX);
    return {};
  }
  if (IsSimPath(settings)) settings.remove_prefix(SIM_PATH_PREFIX.size());
  std::wstring items(settings);
  // "sim:" alone thus becomes "sim:serial=SIM-1" for the first board. The added serial holds "%d",
  // so it passes the check below.
  if (!ValueOf(items, L"serial"))
    items += std::wstring(items.empty() ? L"" : L",") + L"serial=SIM-%d";
  if (count > 1) {
    for (const std::wstring_view key : KEYS_PER_BOARD) {
      const std::optional<std::wstring> value = ValueOf(items, key);
      if (value && value->find(BOARD_NUMBER) == std::wstring::npos) {
        problem = base::WideToUtf8ForDisplay(key) +
                  "= must contain %d with more than one board, so that each board has its own";
        return {};
      }
    }
  }
  std::vector<std::wstring> paths;
  for (int board = 1; board <= count; ++board) {
    std::wstring path = std::wstring(SIM_PATH_PREFIX) + Numbered(items, board);
    // Parsed after numbering, because the number can decide validity: "%d" is no number for a
    // numeric key until it is replaced, and a longer board number can make a text too long for its
    // field.
    if (!ParseSimPath(path)) {
      problem = "malformed simulator settings: " + base::WideToUtf8ForDisplay(path);
      return {};
    }
    paths.push_back(std::move(path));
  }
  return paths;
}

}  // namespace velora::sim::usbip
