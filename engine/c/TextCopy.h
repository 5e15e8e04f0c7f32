// How every function of the C interface hands a text to its caller: whole or not at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velora::c_api {

// Copies `text` with its NUL into `buffer` of `size` bytes. When it does not fit: returns
// VELORA_ERR_BUFFER_TOO_SMALL and leaves the empty text in a buffer of size > 0. `needed`,
// when not null, receives text.size() + 1 in both cases. A null buffer counts as size 0.
std::int32_t CopyText(std::string_view text, char* buffer, std::size_t size, std::size_t* needed);

}  // namespace velora::c_api
