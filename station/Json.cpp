/*
 * Passes dump an indent of -1, which keeps everything on one line.
 */
#include "station/Json.h"

namespace velora {

std::string JsonLine(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace velora
