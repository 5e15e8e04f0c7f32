// The discovery back-ends: simulated devices plugged in and out, the platform's device
// setup (which knows no DFU device under Wine), and the upper-case form of a path.
#include <gtest/gtest.h>

#include "device/discovery/SetupApiDiscovery.h"
#include "sim/Simulator.h"
#include "sim/discovery/SimulatedDiscovery.h"

namespace velora::discovery {
namespace {

// Only a to z may change: digits, the braces and separators of a device path, and letters outside
// ASCII have to come through as they are. In the third case "gerät-é" becomes "GERäT-é", with ä
// and é still lower case.
TEST(UpperCasePathTest, UpperCasesAsciiLettersOnly) {
  EXPECT_EQ(UpperCasePath(L"\\\\?\\usb#vid_1a2b&pid_00ff#6&1f2e#{3fe809ab-fb91}"),
            L"\\\\?\\USB#VID_1A2B&PID_00FF#6&1F2E#{3FE809AB-FB91}");
  EXPECT_EQ(UpperCasePath(L"sim:product=0xaabb0011,write_delay_us=10"),
            L"SIM:PRODUCT=0XAABB0011,WRITE_DELAY_US=10");
  EXPECT_EQ(UpperCasePath(L"gerät-é"), L"GERäT-é");
  EXPECT_EQ(UpperCasePath(L""), L"");
}

class SimulatedDiscoveryTest : public ::testing::Test {
 protected:
  // The simulator finds devices through free functions, so its devices outlive a test's
  // SimulatedDiscovery. Forgetting them here keeps one test's plug state out of the next.
  void TearDown() override { sim::ForgetAllDevices(); }
};

TEST_F(SimulatedDiscoveryTest, ListsPluggedDevicesWithUpperCasePaths) {
  SimulatedDiscovery discovery({{L"sim:product=0xAABB0011", L"First", true},
                                {L"sim:product=0x12345678", L"Second", false},
                                {L"sim:odm=7", L"Third", true}});
  // The stale entry shows that ListPresent replaces the vector's contents: appending would give
  // three entries where two are expected.
  std::vector<DeviceInterface> present = {{L"stale", std::nullopt}};
  ASSERT_TRUE(discovery.ListPresent(present));
  ASSERT_EQ(present.size(), 2u);
  EXPECT_EQ(present[0].path, L"SIM:PRODUCT=0XAABB0011");
  EXPECT_EQ(present[0].description, std::optional<std::wstring>(L"First"));
  // "Second" is unplugged and left out, so the third device moves up to index 1; the order given
  // to the constructor is kept.
  EXPECT_EQ(present[1].path, L"SIM:ODM=7");
}

TEST_F(SimulatedDiscoveryTest, PluggingChangesTheListAndTheSimulatedDevice) {
  SimulatedDiscovery discovery({{L"sim:product=0xAABB0011,write_delay_us=5", L"Demo", true}});
  // The device is held across both SetPlugged calls, so the checks below see the same object go
  // from plugged to unplugged and back.
  const std::shared_ptr<sim::SimDevice> device = sim::FindDevice(discovery.DeviceAt(0).path);
  ASSERT_NE(device, nullptr) << "the simulator does not know the listed path";

  ASSERT_TRUE(discovery.SetPlugged(0, false));
  EXPECT_FALSE(device->IsPlugged());
  std::vector<DeviceInterface> present;
  ASSERT_TRUE(discovery.ListPresent(present));
  EXPECT_TRUE(present.empty());

  ASSERT_TRUE(discovery.SetPlugged(0, true));
  EXPECT_TRUE(device->IsPlugged());
  ASSERT_TRUE(discovery.ListPresent(present));
  EXPECT_EQ(present.size(), 1u);
}

TEST_F(SimulatedDiscoveryTest, RefusesUnknownDevicesAndPaths) {
  SimulatedDiscovery discovery({{L"sim:no_such_setting=1", L"Broken", true}});
  EXPECT_FALSE(discovery.SetPlugged(1, false));  // no such index
  EXPECT_FALSE(discovery.SetPlugged(0, false));  // the simulator refuses the path
  // A refused change must leave the entry's own flag alone, or the list and the simulator would
  // disagree.
  EXPECT_TRUE(discovery.DeviceAt(0).plugged);
}

TEST(SetupApiDiscoveryTest, AnswersWithoutDevicesWhenNoDriverIsInstalled) {
  SetupApiDiscovery discovery;
  std::vector<DeviceInterface> present = {{L"stale", std::nullopt}};
  // Finding no device still counts as success: true with an emptied list, not false.
  EXPECT_TRUE(discovery.ListPresent(present));
  EXPECT_TRUE(present.empty());
}

}  // namespace
}  // namespace velora::discovery
