/*
 * Converts a caller's path and accepts it only when it fits the context's field.
 */
#include "engine/c/PathArgument.h"

#include <optional>

#include "base/Utf8.h"
#include "engine/PathLimit.h"
#include "velora/velora.h"

namespace velora::c_api {

std::int32_t WidePathOf(const char* utf8, std::wstring& wide) {
  wide.clear();
  if (utf8 == nullptr) return VELORA_OK;
  std::optional<std::wstring> converted = base::Utf8ToWide(utf8);
  // An exact fit is refused too: >= keeps one place for the terminator.
  if (!converted || converted->size() >= UPGRADE_PATH_CAPACITY) return VELORA_ERR_PATH;
  wide = std::move(*converted);
  return VELORA_OK;
}

}  // namespace velora::c_api
