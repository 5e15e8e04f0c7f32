// How long a path the upgrade context holds: 260 characters with the terminator, the
// Windows limit, on every platform so that a package path behaves the same everywhere.
#pragma once

#include <cstddef>

namespace velora {

inline constexpr std::size_t UPGRADE_PATH_CAPACITY = 260;  // characters, terminator included

}  // namespace velora
