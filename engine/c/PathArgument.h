// The C interface's paths: UTF-8 from the caller, wide as the upgrade context holds them.
#pragma once

#include <cstdint>
#include <string>

namespace velora::c_api {

// VELORA_OK with `wide` filled (empty for a null path); VELORA_ERR_PATH when `utf8` is not
// UTF-8 or does not fit the context's path field.
std::int32_t WidePathOf(const char* utf8, std::wstring& wide);

}  // namespace velora::c_api
