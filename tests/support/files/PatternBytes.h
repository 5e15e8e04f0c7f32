// Repeatable pseudo-random bytes for package data and flash contents: different seeds give
// different bytes, and no stretch of them looks like erased flash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velora::test {

std::vector<std::uint8_t> PatternBytes(std::size_t count, std::uint32_t seed = 1);

}  // namespace velora::test
