/*
 * Reads the product reply through a session local to the call; a failed path conversion, open or
 * command each gives an empty result.
 */
#include "cli/DeviceProduct.h"

#include "base/Utf8.h"
#include "engine/DeviceSession.h"

namespace velora::cli {

std::optional<ProductReply> QueryProductReply(const std::string& devicePath) {
  const auto path = Utf8ToWide(devicePath);
  if (!path) return std::nullopt;
  DeviceSession session;
  if (!session.Open(path->c_str())) return std::nullopt;
  ProductReply reply{};
  if (BootGetProduct(session.Get(), &reply) != DEV_OK) return std::nullopt;
  return reply;
}

}  // namespace velora::cli
