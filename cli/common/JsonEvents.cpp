/*
 * Builds the common start of the JSON event lines, and on top of it the error object, which
 * callers may extend.
 */
#include "cli/common/JsonEvents.h"

namespace velora::cli {

Json JsonEvent(const char* event) {
  return Json{{"schema", JSON_SCHEMA}, {"event", event}};
}

Json JsonError(int exitCode, const std::string& message, const std::string& reason) {
  Json error = JsonEvent("error");
  error["ok"] = false;
  error["exit_code"] = exitCode;
  error["message"] = message;
  error["reason"] = reason;
  return error;
}

}  // namespace velora::cli
