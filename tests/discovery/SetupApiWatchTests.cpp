// SetupApiDiscovery's watch for arrivals and removals, and what it reads from interface paths.
// No driver exists under Wine, so the notifications come as the system would send them: a
// WM_DEVICECHANGE with a device-interface record, sent from another thread to the hidden window.
#include <gtest/gtest.h>

#include <windows.h>
#include <dbt.h>

#include <chrono>
#include <thread>

#include "device/discovery/DeviceInterfaceClasses.h"
#include "device/discovery/SetupApiDiscovery.h"

namespace velora::discovery {
namespace {

using namespace std::chrono_literals;

// Sends `event` for an interface of the DFU class to the watch window once it exists.
void SendDeviceChange(WPARAM event, DWORD deviceType) {
  HWND window = nullptr;
  for (int i = 0; i < 500 && window == nullptr; ++i) {
    window = FindWindowExW(HWND_MESSAGE, nullptr, SETUPAPI_WATCH_WINDOW_CLASS, nullptr);
    if (window == nullptr) std::this_thread::sleep_for(10ms);
  }
  ASSERT_NE(window, nullptr);
  DEV_BROADCAST_DEVICEINTERFACE_W record{};
  record.dbcc_size = sizeof record;
  record.dbcc_devicetype = deviceType;
  record.dbcc_classguid = GUID_DEVINTERFACE_DFU;
  DWORD_PTR answer = 0;
  SendMessageTimeoutW(window, WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(&record),
                      SMTO_NORMAL, 5000, &answer);
}

TEST(SetupApiWatch, ArrivalAndRemovalEndTheWaitOtherEventsDoNot) {
  struct Case {
    const char* name;
    WPARAM event;
    DWORD deviceType;
    WaitResult expected;
  };
  const Case cases[] = {
      {"arrival", DBT_DEVICEARRIVAL, DBT_DEVTYP_DEVICEINTERFACE, WaitResult::Changed},
      {"removal", DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_DEVICEINTERFACE, WaitResult::Changed},
      {"a query, not a change", DBT_DEVICEQUERYREMOVE, DBT_DEVTYP_DEVICEINTERFACE,
       WaitResult::TimedOut},
      {"a volume, not an interface", DBT_DEVICEARRIVAL, DBT_DEVTYP_VOLUME, WaitResult::TimedOut},
  };
  SetupApiDiscovery discovery;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::thread system([&] { SendDeviceChange(c.event, c.deviceType); });
    // The window is made by the first wait; the notification reaches it while it waits.
    EXPECT_EQ(discovery.WaitForChange(1500ms), c.expected);
    system.join();
  }
}

TEST(SetupApiWatch, WakeEndsAWaitFromAnotherThreadAndTimeOutsEndByThemselves) {
  SetupApiDiscovery discovery;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(discovery.WaitForChange(200ms), WaitResult::TimedOut);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 150ms);

  std::thread waker([&] {
    std::this_thread::sleep_for(100ms);
    discovery.Wake();
  });
  EXPECT_EQ(discovery.WaitForChange(std::chrono::hours(1)), WaitResult::Woken);
  waker.join();
  discovery.Wake();  // a wake before the wait ends the next one at once
  EXPECT_EQ(discovery.WaitForChange(std::chrono::hours(1)), WaitResult::Woken);
}

TEST(SetupApiWatch, InterfacePathsGiveTheUsbIdAndSerial) {
  struct Case {
    const wchar_t* path;
    std::uint16_t vid, pid;
    const wchar_t* serial;
  };
  const Case cases[] = {
      {L"\\\\?\\usb#vid_1209&pid_0001#A1B2C3#{3fe809ab-fb91-4cb5-a643-69670d52366e}", 0x1209,
       0x0001, L"A1B2C3"},
      {L"\\\\?\\USB#VID_1D50&PID_6089&MI_00#6&1a2b3c4d&0&0000#{3fe809ab-fb91-4cb5-a643-"
       L"69670d52366e}",
       0x1D50, 0x6089, L""},
      {L"\\\\?\\ROOT#DFU#0000#{3fe809ab-fb91-4cb5-a643-69670d52366e}", 0, 0, L""},
      {L"\\\\?\\USB#VID_12G9&PID_0001#X#{guid}", 0, 0, L""},
  };
  for (const Case& c : cases) {
    DeviceInterface device;
    device.path = c.path;
    ReadUsbDetailsFromPath(device);
    EXPECT_EQ(device.id.vid, c.vid);
    EXPECT_EQ(device.id.pid, c.pid);
    EXPECT_EQ(device.serial, c.serial);
  }
}

}  // namespace
}  // namespace velora::discovery
