#include "device/discovery/SetupApiDiscovery.h"

// clang-format off
#include <windows.h>
#include <setupapi.h>
// clang-format on

#include <cstddef>
#include <cstring>
#include <memory>

#include "device/discovery/DeviceInterfaceClasses.h"

namespace velora::discovery {
namespace {

// The description is read into 253 bytes: a description of more than 125 characters does
// not fit and counts as unreadable. One more zeroed character behind the buffer keeps the
// text terminated even when the stored value carries no terminator.
constexpr DWORD DESCRIPTION_BYTES = 253;

class DeviceInfoSet {
 public:
  explicit DeviceInfoSet(const GUID& interfaceClass)
      : m_set(SetupDiGetClassDevsW(&interfaceClass, nullptr, nullptr,
                                   DIGCF_PRESENT | DIGCF_DEVICEINTERFACE)) {}
  ~DeviceInfoSet() {
    if (IsValid()) SetupDiDestroyDeviceInfoList(m_set);
  }
  DeviceInfoSet(const DeviceInfoSet&) = delete;
  DeviceInfoSet& operator=(const DeviceInfoSet&) = delete;

  bool IsValid() const { return m_set != INVALID_HANDLE_VALUE && m_set != nullptr; }
  HDEVINFO Get() const { return m_set; }

 private:
  HDEVINFO m_set;
};

// Reads the interface's path and the information record of its device. False when the
// detail record cannot be read.
bool ReadInterfaceDetail(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& itf, std::wstring& path,
                         SP_DEVINFO_DATA& devInfo) {
  DWORD required = 0;
  SetupDiGetDeviceInterfaceDetailW(set, &itf, nullptr, 0, &required, nullptr);
  if (required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) return false;

  // DWORD elements give the record the alignment its size field needs.
  const std::size_t words = (required + sizeof(DWORD) - 1) / sizeof(DWORD) + 1;
  std::unique_ptr<DWORD[]> buffer(new (std::nothrow) DWORD[words]());
  if (!buffer) return false;
  auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.get());
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);

  std::memset(&devInfo, 0, sizeof(devInfo));
  devInfo.cbSize = sizeof(devInfo);
  if (!SetupDiGetDeviceInterfaceDetailW(set, &itf, detail, required, nullptr, &devInfo)) {
    return false;
  }
  // The extra zeroed word behind `required` bytes keeps the path terminated.
  path = detail->DevicePath;
  return true;
}

std::optional<std::wstring> ReadDescription(HDEVINFO set, SP_DEVINFO_DATA& devInfo) {
  wchar_t text[DESCRIPTION_BYTES / sizeof(wchar_t) + 1] = {};
  DWORD type = 0;
  if (!SetupDiGetDeviceRegistryPropertyW(set, &devInfo, SPDRP_DEVICEDESC, &type,
                                         reinterpret_cast<BYTE*>(text), DESCRIPTION_BYTES,
                                         nullptr)) {
    return std::nullopt;
  }
  return std::wstring(text);
}

}  // namespace

bool SetupApiDiscovery::ListPresent(std::vector<DeviceInterface>& present) {
  present.clear();
  DeviceInfoSet set(GUID_DEVINTERFACE_DFU);
  if (!set.IsValid()) return false;

  for (DWORD index = 0;; ++index) {
    SP_DEVICE_INTERFACE_DATA itf{};
    itf.cbSize = sizeof(itf);
    if (!SetupDiEnumDeviceInterfaces(set.Get(), nullptr, &GUID_DEVINTERFACE_DFU, index, &itf)) {
      break;
    }
    DeviceInterface found;
    SP_DEVINFO_DATA devInfo;
    if (!ReadInterfaceDetail(set.Get(), itf, found.path, devInfo)) continue;
    found.description = ReadDescription(set.Get(), devInfo);
    present.push_back(std::move(found));
  }
  return true;
}

}  // namespace velora::discovery
