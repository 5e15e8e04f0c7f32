// Keeps exceptions on this side of the C interface. What the functions behind it can throw is
// the standard library's report of a lack of memory (strings, vectors, the device list), and a
// C caller can only take a result code.
#pragma once

#include <cstdint>

#include "velora/velora.h"

namespace velora::c_api {

template <typename Body>
std::int32_t Guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return VELORA_ERR_NO_MEMORY;
  }
}

}  // namespace velora::c_api
