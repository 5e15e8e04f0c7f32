// Device discovery through the C interface: the simulated devices VELORA_SIM_DEVICES names,
// listed by the C client, and a watch that sees a device arrive and can be woken.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "tests/capi/CClient.h"
#include "tests/capi/CInterfaceSupport.h"
#include "tests/support/files/Files.h"
#include "tests/support/files/ScratchFolder.h"
#include "velora/velora.h"

namespace velora::test {
namespace {

// Sets this variable to decide which simulated devices are present, then reads them back through a
// one-time list and through a watch. The value either spells out the devices or, after '@', names
// a file that lists them, which lets a test add a device while a watch is open. Every list
// obtained is a snapshot with its own lifetime and is freed before the next one is requested.
constexpr const char* DEVICES_VARIABLE = "VELORA_SIM_DEVICES";

class CInterfaceDevices : public ::testing::Test {
 protected:
  // The environment belongs to the whole process, so it is cleared even after a failed assertion,
  // or later tests would find these devices.
  ~CInterfaceDevices() override { SetEnvironment(DEVICES_VARIABLE, ""); }
};

TEST_F(CInterfaceDevices, ListsThePresentDevicesWithTheirTextsAndIds) {
  // A semicolon separates devices and commas separate the settings of one device, so this names
  // two.
  SetEnvironment(DEVICES_VARIABLE, "sim:serial=ONE;sim:serial=TWO,vid=0x1234,pid=0x5678");
  char joined[512];
  ASSERT_EQ(client_list(joined, sizeof joined), VELORA_OK);
  EXPECT_STREQ(joined, "sim:serial=ONE|ONE;sim:serial=TWO,vid=0x1234,pid=0x5678|TWO");

  velora_device_list* list = nullptr;
  ASSERT_EQ(velora_list_devices(&list), VELORA_OK);
  ASSERT_EQ(velora_device_count(list), 2u);
  std::uint16_t vid = 0;
  std::uint16_t pid = 0;
  EXPECT_EQ(velora_device_usb_id(list, 1, &vid, &pid), VELORA_OK);
  EXPECT_EQ(vid, 0x1234);
  EXPECT_EQ(pid, 0x5678);
  char text[64];
  // Indexes start at 0, so with two devices 2 is the first one out of range.
  EXPECT_EQ(velora_device_usb_id(list, 2, &vid, &pid), VELORA_ERR_INDEX);
  EXPECT_EQ(velora_device_text(list, 2, VELORA_DEVICE_PATH, text, sizeof text, nullptr),
            VELORA_ERR_INDEX);
  // The index is valid here and the kind of text is not, which gives a different code.
  EXPECT_EQ(velora_device_text(list, 0, VELORA_DEVICE_PORT + 1, text, sizeof text, nullptr),
            VELORA_ERR_ARGUMENT);
  velora_free_device_list(list);
}

TEST_F(CInterfaceDevices, AWatchSeesAnArrivalAndIsWokenFromAnotherThread) {
  ScratchFolder folder;
  const auto listFile = folder / "devices.txt";
  WriteBytes(listFile, {});
  SetEnvironment(DEVICES_VARIABLE, "@" + Utf8Path(listFile));

  velora_watch* watch = nullptr;
  ASSERT_EQ(velora_watch_open(&watch), VELORA_OK);
  velora_device_list* list = nullptr;
  ASSERT_EQ(velora_watch_list(watch, &list), VELORA_OK);
  // Shows that the watch starts from an empty list, so the device found later is an arrival.
  EXPECT_EQ(velora_device_count(list), 0u);
  velora_free_device_list(list);
  EXPECT_EQ(velora_watch_wait(watch, 0), VELORA_ERR_TIMEOUT);

  const std::string line = "sim:serial=ARRIVED\n";
  WriteBytes(listFile, std::vector<std::uint8_t>(line.begin(), line.end()));
  // The limit only keeps a missed arrival from hanging the test; the wait returns once the change
  // is seen.
  EXPECT_EQ(velora_watch_wait(watch, 60000), VELORA_OK);
  ASSERT_EQ(velora_watch_list(watch, &list), VELORA_OK);
  ASSERT_EQ(velora_device_count(list), 1u);
  char serial[16];
  EXPECT_EQ(velora_device_text(list, 0, VELORA_DEVICE_SERIAL, serial, sizeof serial, nullptr),
            VELORA_OK);
  EXPECT_STREQ(serial, "ARRIVED");
  velora_free_device_list(list);

  // The wake may come before or after the wait below begins. As that wait has no time limit, a
  // wake that comes early must be remembered.
  std::thread waker([watch] { velora_watch_wake(watch); });
  EXPECT_EQ(velora_watch_wait(watch, VELORA_WAIT_FOREVER), VELORA_WOKEN);
  // Joined before the close, so the thread cannot use a watch that is gone.
  waker.join();
  velora_watch_close(watch);
}

}  // namespace
}  // namespace velora::test
