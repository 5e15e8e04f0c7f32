// velora_product_type, velora_device_info, velora_app_info: the identity queries of the
// upgrade context, with the caller's buffer sizes checked.
#include <algorithm>
#include <string_view>

#include "engine/IdentityQueries.h"
#include "engine/c/RunHandle.h"
#include "engine/c/TextCopy.h"
#include "velora/velora.h"

namespace {

// The device is the run's while one goes on.
bool Running(velora_run* run) {
  // The run's thread clears m_running under this lock, so it is read under it too. The lock is
  // released on return and is not held during the device query that follows.
  std::lock_guard guard(run->m_lock);
  return run->m_running;
}

// A text the query wrote into a buffer of `capacity` bytes (terminated by the query).
std::string_view QueryText(const char* text, std::size_t capacity) {
  // The search stops at `capacity`, so it cannot leave the buffer: "AB" and a NUL in 8 bytes give
  // length 2, and 8 bytes without a NUL give length 8.
  return std::string_view(text,
                          static_cast<std::size_t>(std::find(text, text + capacity, '\0') - text));
}

}  // namespace

VELORA_C_API int32_t VELORA_CDECL velora_product_type(velora_run* run, int32_t* type) {
  if (run == nullptr || type == nullptr) return VELORA_ERR_ARGUMENT;
  if (Running(run)) return VELORA_ERR_BUSY;
  DeviceProductType product = DEVICE_PRODUCT_UNKNOWN;
  // Every nonzero query result becomes the one device error, and `*type` is then left unwritten.
  if (velora::QueryProductType(run->m_upgrade->DevicePath(), &product) != 0) {
    return VELORA_ERR_DEVICE;
  }
  *type = product == DEVICE_PRODUCT_KNOWN ? VELORA_PRODUCT_KNOWN : VELORA_PRODUCT_UNKNOWN;
  return VELORA_OK;
}

VELORA_C_API int32_t VELORA_CDECL velora_device_info(velora_run* run, char* info, size_t info_size,
                                                     char* info8, size_t info8_size) {
  if (run == nullptr) return VELORA_ERR_ARGUMENT;
  if (Running(run)) return VELORA_ERR_BUSY;
  // The query fills these full-size local buffers and not the caller's, whose sizes can only be
  // judged once the text lengths are known.
  char text32[VELORA_INFO_SIZE] = {};
  char text8[VELORA_INFO8_SIZE] = {};
  if (velora::QueryDeviceInfo(run->m_upgrade->DevicePath(), text32, text8) != 0) {
    return VELORA_ERR_DEVICE;
  }
  // The lengths exclude the NUL, hence the + 1 in the size check below: a text of 5 characters
  // needs a buffer of at least 6 bytes.
  const std::string_view first = QueryText(text32, sizeof text32);
  const std::string_view second = QueryText(text8, sizeof text8);
  // Both or neither: a caller never gets one text without the other.
  if (info_size < first.size() + 1 || info8_size < second.size() + 1 || info == nullptr ||
      info8 == nullptr) {
    // A null buffer also ends up here and is reported as too small, not as a bad argument. The
    // copy results are dropped because the answer is already decided.
    velora::c_api::CopyText({}, info, info_size, nullptr);
    velora::c_api::CopyText({}, info8, info8_size, nullptr);
    return VELORA_ERR_BUFFER_TOO_SMALL;
  }
  // The results can be ignored: both pointers and both sizes were checked above.
  velora::c_api::CopyText(first, info, info_size, nullptr);
  velora::c_api::CopyText(second, info8, info8_size, nullptr);
  return VELORA_OK;
}

VELORA_C_API int32_t VELORA_CDECL velora_app_info(velora_run* run, char* app, size_t app_size,
                                                  uint32_t* odm) {
  if (run == nullptr || odm == nullptr) return VELORA_ERR_ARGUMENT;
  if (Running(run)) return VELORA_ERR_BUSY;
  char text32[VELORA_INFO_SIZE] = {};
  DeviceODMType odmType{};
  if (velora::QueryAppInfo(run->m_upgrade->DevicePath(), text32, &odmType) != 0) {
    return VELORA_ERR_DEVICE;
  }
  const std::int32_t copied =
      velora::c_api::CopyText(QueryText(text32, sizeof text32), app, app_size, nullptr);
  // `*odm` is written only together with the text, so a failed copy leaves it as it was.
  if (copied == VELORA_OK) *odm = static_cast<std::uint32_t>(odmType);
  return copied;
}
