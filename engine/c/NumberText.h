// Numbers in the C interface's sentences. Written with snprintf rather than std::to_string,
// whose header-defined helpers the shared library would otherwise export.
#pragma once

#include <cstdint>
#include <string>

namespace velora::c_api {

std::string Decimal(std::uint64_t value);
std::string Hex(std::uint32_t value);  // "0x00010000"

}  // namespace velora::c_api
