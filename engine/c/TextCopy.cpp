#include "engine/c/TextCopy.h"

#include <cstring>

#include "velora/velora.h"

namespace velora::c_api {

std::int32_t CopyText(std::string_view text, char* buffer, std::size_t size, std::size_t* needed) {
  if (buffer == nullptr) size = 0;
  if (needed != nullptr) *needed = text.size() + 1;
  if (size < text.size() + 1) {
    if (size > 0) buffer[0] = '\0';
    return VELORA_ERR_BUFFER_TOO_SMALL;
  }
  // An empty view may have no data at all, which memcpy must not be given.
  if (!text.empty()) std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
  return VELORA_OK;
}

}  // namespace velora::c_api
