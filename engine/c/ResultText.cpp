// velora_result_text: the result codes in words.
#include "velora/velora.h"

// Returns string literals, so the caller must not free them and they stay valid for the whole
// program. Nothing is allocated, which is why no Guarded is needed here.
VELORA_C_API const char* VELORA_CDECL velora_result_text(int32_t result) {
  switch (result) {
    case VELORA_OK: return "success";
    case VELORA_WOKEN: return "the wait was woken";
    case VELORA_ERR_ARGUMENT: return "a handle or pointer is null, or a value is unknown";
    // The 260 is spelled out by hand; it has to follow UPGRADE_PATH_CAPACITY, the limit WidePathOf
    // applies.
    case VELORA_ERR_PATH: return "a path is not UTF-8, or is 260 characters or longer";
    case VELORA_ERR_NO_MEMORY: return "no memory left";
    case VELORA_ERR_BUFFER_TOO_SMALL: return "the buffer is too small";
    // velora_wait also gives this code when called from inside the handle's own callback.
    case VELORA_ERR_BUSY: return "a run is going on through this handle";
    case VELORA_ERR_NO_RUN: return "no run has ended through this handle";
    case VELORA_ERR_TIMEOUT: return "the time given passed";
    case VELORA_ERR_INVALID_PACKAGE: return "the package is not valid";
    case VELORA_ERR_DEVICE: return "the device did not open or answer";
    case VELORA_ERR_THREAD: return "no thread could be started";
    case VELORA_ERR_DISCOVERY: return "the present devices cannot be listed";
    case VELORA_ERR_UNSUPPORTED: return "this system gives no word of devices arriving and leaving";
    case VELORA_ERR_INDEX: return "no device of that index in the list";
    // Codes outside the list still get a text, so the result is never null.
    default: return "unknown result";
  }
}
