// velora_list_devices and the reading of a device list.
#include "base/Utf8.h"
#include "device/discovery/OpenDiscovery.h"
#include "engine/c/DeviceList.h"
#include "engine/c/Guarded.h"
#include "engine/c/TextCopy.h"

namespace velora::c_api {

// Fills `*list` only on success, so after an error the caller's pointer is as it was. Exceptions
// pass through; velora_list_devices runs this inside Guarded, which turns them into a result code.
std::int32_t ListInto(discovery::DeviceDiscovery& discovery, velora_device_list** list) {
  std::vector<discovery::DeviceInterface> present;
  if (!discovery.ListPresent(present)) return VELORA_ERR_DISCOVERY;
  // Owned by a unique_ptr until every entry is filled: the strings and the vector below can throw
  // for lack of memory, and the half-built list is then freed during unwinding.
  auto made = std::make_unique<velora_device_list>();
  for (const discovery::DeviceInterface& device : present) {
    velora_device_list::Device& entry = made->m_devices.emplace_back();
    // Paths are the system's own and convert whole; texts from the device may hold anything.
    entry.texts[VELORA_DEVICE_PATH] = base::WideToUtf8ForDisplay(device.path);
    // A device without a description gets an empty text, which a reader cannot tell from a
    // description that is itself empty.
    entry.texts[VELORA_DEVICE_DESCRIPTION] =
        base::WideToUtf8ForDisplay(device.description.value_or(L""));
    entry.texts[VELORA_DEVICE_MANUFACTURER] = base::WideToUtf8ForDisplay(device.manufacturer);
    entry.texts[VELORA_DEVICE_PRODUCT] = base::WideToUtf8ForDisplay(device.product);
    entry.texts[VELORA_DEVICE_SERIAL] = base::WideToUtf8ForDisplay(device.serial);
    // Already a narrow string, so it is taken over without conversion.
    entry.texts[VELORA_DEVICE_PORT] = device.portChain;
    entry.vid = device.id.vid;
    entry.pid = device.id.pid;
  }
  *list = made.release();
  return VELORA_OK;
}

}  // namespace velora::c_api

VELORA_C_API int32_t VELORA_CDECL velora_list_devices(velora_device_list** list) {
  if (list == nullptr) return VELORA_ERR_ARGUMENT;
  return velora::c_api::Guarded([&]() -> std::int32_t {
    // Needed only while listing: the entries hold their own strings and ids, so the list outlives
    // this object.
    const auto discovery = velora::discovery::OpenDiscovery();
    if (!discovery) return VELORA_ERR_DISCOVERY;
    return velora::c_api::ListInto(*discovery, list);
  });
}

VELORA_C_API size_t VELORA_CDECL velora_device_count(const velora_device_list* list) {
  return list != nullptr ? list->m_devices.size() : 0;
}

VELORA_C_API int32_t VELORA_CDECL velora_device_text(const velora_device_list* list, size_t index,
                                                     int32_t field, char* text, size_t size,
                                                     size_t* needed) {
  // `field` is signed and becomes an array index below, so both ends are checked before the cast
  // to an unsigned type.
  if (list == nullptr || field < VELORA_DEVICE_PATH || field > VELORA_DEVICE_PORT) {
    return VELORA_ERR_ARGUMENT;
  }
  // Also covers an empty list, where even index 0 is refused.
  if (index >= list->m_devices.size()) return VELORA_ERR_INDEX;
  return velora::c_api::CopyText(list->m_devices[index].texts[static_cast<std::size_t>(field)],
                                 text, size, needed);
}

VELORA_C_API int32_t VELORA_CDECL velora_device_usb_id(const velora_device_list* list, size_t index,
                                                       uint16_t* vid, uint16_t* pid) {
  // Both outputs are required, and neither is written unless every check passes.
  if (list == nullptr || vid == nullptr || pid == nullptr) return VELORA_ERR_ARGUMENT;
  if (index >= list->m_devices.size()) return VELORA_ERR_INDEX;
  *vid = list->m_devices[index].vid;
  *pid = list->m_devices[index].pid;
  return VELORA_OK;
}

// A null list is accepted, since deleting a null pointer does nothing.
VELORA_C_API void VELORA_CDECL velora_free_device_list(velora_device_list* list) {
  delete list;
}
