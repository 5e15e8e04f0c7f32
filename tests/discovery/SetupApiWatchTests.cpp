// SetupApiDiscovery's watch for arrivals and removals.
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

}  // namespace
}  // namespace velora::discovery
