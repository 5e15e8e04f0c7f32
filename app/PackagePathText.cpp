/*
 * Narrows a view of the caller's text and copies only the final piece into a string.
 */
#include "app/PackagePathText.h"

namespace {

std::wstring_view TrimBlanks(std::wstring_view text)
{
    constexpr std::wstring_view BLANKS = L" \t";
    const std::size_t first = text.find_first_not_of(BLANKS);
    if (first == std::wstring_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(BLANKS) - first + 1);
}

} // namespace

std::wstring PackagePathFromText(std::wstring_view text)
{
    std::wstring_view path = TrimBlanks(text);
    // A lone quote would match both ends, and size - 2 would wrap around.
    if (path.size() >= 2 && path.front() == L'"' && path.back() == L'"')
        path = path.substr(1, path.size() - 2);
    return std::wstring(path);
}
