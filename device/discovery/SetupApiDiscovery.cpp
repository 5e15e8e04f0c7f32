#include "device/discovery/SetupApiDiscovery.h"

// clang-format off
#include <windows.h>
#include <setupapi.h>
#include <devpropdef.h>
// clang-format on

#include <dbt.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <cwchar>
#include <memory>

#include "device/discovery/DeviceInterfaceClasses.h"
#include "device/discovery/SetupApiRecord.h"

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

// Keys of the device properties read beside the description (their values are fixed by the
// platform; written out here so that no header has to define them in this file).
constexpr DEVPROPKEY BUS_REPORTED_DESCRIPTION = {
    {0x540B947E, 0x8B40, 0x45BC, {0xA8, 0xA2, 0x6A, 0x0B, 0x89, 0x4C, 0xBD, 0xA2}}, 4};
constexpr DEVPROPKEY MANUFACTURER = {
    {0xA45C254E, 0xDF1C, 0x4EFD, {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}}, 13};
constexpr DEVPROPKEY LOCATION_PATHS = {
    {0xA45C254E, 0xDF1C, 0x4EFD, {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}}, 37};

// A text or list-of-texts property; empty when the device has none. Values are short (names
// and location paths), so one bounded read does.
std::wstring ReadTextProperty(HDEVINFO set, SP_DEVINFO_DATA& devInfo, const DEVPROPKEY& key) {
  constexpr DWORD CHARACTERS = 1024;
  wchar_t text[CHARACTERS + 2] = {};  // two zeroed characters end even a list of texts
  DEVPROPTYPE type = 0;
  if (!SetupDiGetDevicePropertyW(set, &devInfo, &key, &type, reinterpret_cast<BYTE*>(text),
                                 CHARACTERS * sizeof(wchar_t), nullptr, 0) ||
      (type != DEVPROP_TYPE_STRING && type != DEVPROP_TYPE_STRING_LIST)) {
    return {};
  }
  const wchar_t* end = text;
  while (end[0] != L'\0' || (type == DEVPROP_TYPE_STRING_LIST && end[1] != L'\0')) ++end;
  return std::wstring(text, type == DEVPROP_TYPE_STRING_LIST ? end - text + 1 : end - text);
}

// The present interfaces of `interfaceClass`, described.
bool ListClass(const GUID& interfaceClass, std::vector<DeviceInterface>& present) {
  DeviceInfoSet set(interfaceClass);
  if (!set.IsValid()) return false;
  for (DWORD index = 0;; ++index) {
    SP_DEVICE_INTERFACE_DATA itf{};
    itf.cbSize = sizeof(itf);
    if (!SetupDiEnumDeviceInterfaces(set.Get(), nullptr, &interfaceClass, index, &itf)) break;
    SetupApiRecord record;
    SP_DEVINFO_DATA devInfo;
    if (!ReadInterfaceDetail(set.Get(), itf, record.interfacePath, devInfo)) continue;
    record.description = ReadDescription(set.Get(), devInfo);
    record.manufacturer = ReadTextProperty(set.Get(), devInfo, MANUFACTURER);
    record.busReportedDescription = ReadTextProperty(set.Get(), devInfo, BUS_REPORTED_DESCRIPTION);
    record.locationPaths = ReadTextProperty(set.Get(), devInfo, LOCATION_PATHS);
    present.push_back(DescribeInterface(record));
  }
  return true;
}

}  // namespace

bool SetupApiDiscovery::ListPresent(std::vector<DeviceInterface>& present) {
  present.clear();
  if (!ListClass(GUID_DEVINTERFACE_DFU, present)) return false;
  if (Filter().match.empty()) return true;
  std::vector<DeviceInterface> usbDevices;
  if (!ListClass(GUID_DEVINTERFACE_USB_DEVICE, usbDevices)) {
    present.clear();
    return false;
  }
  AddMatchedDevices(usbDevices, Filter().match, present);
  return true;
}

// The hidden window and its registrations; lives on the thread that first waited.
struct SetupApiDiscovery::Watch {
  HANDLE wake = nullptr;  // auto-reset: Wake() from any thread
  HWND window = nullptr;
  HDEVNOTIFY registrations[2] = {};
  bool changed = false;
  bool failed = false;

  Watch() { wake = CreateEventW(nullptr, FALSE, FALSE, nullptr); }
  ~Watch() {
    for (HDEVNOTIFY registration : registrations) {
      if (registration != nullptr) UnregisterDeviceNotification(registration);
    }
    if (window != nullptr) DestroyWindow(window);
    if (wake != nullptr) CloseHandle(wake);
  }

  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DEVICECHANGE &&
        (wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE)) {
      const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
      auto* watch = reinterpret_cast<Watch*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
      if (header != nullptr && header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE &&
          watch != nullptr) {
        watch->changed = true;
      }
      return TRUE;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }

  bool Start() {
    if (window != nullptr) return true;
    if (failed || wake == nullptr) return false;
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &Watch::WindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = SETUPAPI_WATCH_WINDOW_CLASS;
    RegisterClassExW(&windowClass);  // fails harmlessly when already registered
    window = CreateWindowExW(0, SETUPAPI_WATCH_WINDOW_CLASS, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                             nullptr, windowClass.hInstance, nullptr);
    if (window == nullptr) {
      failed = true;
      return false;
    }
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    const GUID* classes[2] = {&GUID_DEVINTERFACE_DFU, &GUID_DEVINTERFACE_SECONDARY};
    for (int i = 0; i < 2; ++i) {
      DEV_BROADCAST_DEVICEINTERFACE_W filter{};
      filter.dbcc_size = sizeof filter;
      filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
      filter.dbcc_classguid = *classes[i];
      registrations[i] = RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    }
    if (registrations[0] == nullptr) {
      failed = true;
      return false;
    }
    return true;
  }
};

SetupApiDiscovery::SetupApiDiscovery() : m_watch(std::make_unique<Watch>()) {}

SetupApiDiscovery::~SetupApiDiscovery() = default;

WaitResult SetupApiDiscovery::WaitForChange(std::chrono::milliseconds timeout) {
  if (!m_watch->Start()) return WaitResult::Failed;
  const ULONGLONG deadline =
      GetTickCount64() + static_cast<ULONGLONG>(std::max<long long>(timeout.count(), 0));
  for (;;) {
    // Messages that came before the wait, then the wait for more (or the wake event).
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    if (m_watch->changed) {
      m_watch->changed = false;
      return WaitResult::Changed;
    }
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return WaitResult::TimedOut;
    const DWORD left = static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 0x7FFFFFFF));
    const DWORD woke = MsgWaitForMultipleObjects(1, &m_watch->wake, FALSE, left, QS_ALLINPUT);
    if (woke == WAIT_OBJECT_0) return WaitResult::Woken;
    if (woke == WAIT_FAILED) return WaitResult::Failed;
  }
}

void SetupApiDiscovery::Wake() {
  if (m_watch->wake != nullptr) SetEvent(m_watch->wake);
}

}  // namespace velora::discovery
