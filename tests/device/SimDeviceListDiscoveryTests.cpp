// VELORA_SIM_DEVICES: the simulated devices the command line lists, chooses and waits for.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "device/discovery/OpenDiscovery.h"
#include "sim/backend/SimDeviceListDiscovery.h"
#include "tests/support/files/ScratchFolder.h"

namespace velora::discovery {
namespace {

using namespace std::chrono_literals;

// Drives device discovery through an environment variable that holds either a semicolon-separated
// list of simulator paths or "@" and the name of a file with one path per line. Each test sets the
// variable, opens a discovery from it, then lists devices or waits for a change, a wake or a
// timeout. The variable is process-wide, so it must be set before the discovery is opened, and the
// fixture clears it after each test.
void SetVariable(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

void UnsetVariable(const char* name) {
#ifdef _WIN32
  // On Windows an empty value removes the variable from the environment.
  _putenv_s(name, "");
#else
  unsetenv(name);
#endif
}

class SimDevicesVariable : public ::testing::Test {
 protected:
  // Runs even when an assertion ended the test early, so later tests in this process don't inherit
  // the list.
  void TearDown() override { UnsetVariable(SIM_DEVICES_VARIABLE); }

  std::unique_ptr<DeviceDiscovery> OpenWith(const std::string& value) {
    SetVariable(SIM_DEVICES_VARIABLE, value);
    return OpenDiscovery();
  }

  void WriteList(const std::string& text) {
    // Through a temporary file and a rename, so a watcher never reads half a list.
    const std::filesystem::path temporary = m_file.string() + ".tmp";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the rename. Binary mode keeps the line endings exactly as the test wrote them.
    std::ofstream(temporary, std::ios::binary) << text;
    std::filesystem::rename(temporary, m_file);
  }

  static std::vector<DeviceInterface> List(DeviceDiscovery& discovery) {
    std::vector<DeviceInterface> present;
    EXPECT_TRUE(discovery.ListPresent(present));
    return present;
  }

  const velora::test::ScratchFolder m_scratch{"velora-sim-devices"};
  const std::filesystem::path m_file = m_scratch / "devices.txt";
};

TEST_F(SimDevicesVariable, ListsEachValidPathOnceWithItsIdentity) {
  // Six entries come out of this string. The spaces around the first are trimmed, sim:bogus=1 and
  // the empty one are dropped, and "Sim:vid=..." repeats "SIM:vid=..." in another case, so the
  // first spelling stays. With the plain "sim:" that leaves three, in their original order.
  const std::unique_ptr<DeviceDiscovery> discovery = OpenWith(
      " sim:serial=BOARD-7,info1=Board seven ; SIM:vid=0x1234,pid=0x5678;sim:bogus=1;;"
      "Sim:vid=0x1234,pid=0x5678;sim:");
  ASSERT_TRUE(discovery);
  const std::vector<DeviceInterface> present = List(*discovery);
  ASSERT_EQ(present.size(), 3u);  // the malformed path and the repeat are left out

  EXPECT_EQ(present[0].path, L"sim:serial=BOARD-7,info1=Board seven");
  EXPECT_EQ(present[0].serial, L"BOARD-7");
  EXPECT_EQ(present[0].product, L"Board seven");
  EXPECT_EQ(present[0].description, L"Board seven");
  EXPECT_EQ(present[0].manufacturer, L"Velora simulator");
  EXPECT_EQ(present[0].id, (UsbId{0x1209, 0x0001}));

  EXPECT_EQ(present[1].path, L"SIM:vid=0x1234,pid=0x5678");
  EXPECT_EQ(present[1].id, (UsbId{0x1234, 0x5678}));

  // Without serial= the serial comes from the path: the same for every listing and spelling.
  EXPECT_EQ(present[2].serial.substr(0, 4), L"SIM-");
  // Four characters of "SIM-" and eight derived from the path.
  EXPECT_EQ(present[2].serial.size(), 12u);
  const std::unique_ptr<DeviceDiscovery> again = OpenWith("SIM:");
  EXPECT_EQ(List(*again).at(0).serial, present[2].serial);
  EXPECT_NE(present[1].serial, present[2].serial);
}

TEST_F(SimDevicesVariable, AFileListIsReadAgainAndWatchedForChanges) {
  // Covers a comment line, a blank line and a CRLF ending, none of which may add a device or
  // become part of a serial.
  WriteList("# two boards\nsim:serial=A\n\nsim:serial=B\r\n");
  const std::unique_ptr<DeviceDiscovery> discovery = OpenWith("@" + m_file.string());
  ASSERT_TRUE(discovery);
  ASSERT_EQ(List(*discovery).size(), 2u);
  // A zero timeout only polls: opening and listing must not themselves count as a change.
  EXPECT_EQ(discovery->WaitForChange(0ms), WaitResult::TimedOut);

  // The delay lets the wait below begin first, so the change normally arrives while it is blocked.
  std::thread replug([this] {
    std::this_thread::sleep_for(100ms);
    WriteList("sim:serial=B\nsim:serial=C\nsim:serial=D\n");
  });
  const WaitResult result = discovery->WaitForChange(10s);
  replug.join();
  EXPECT_EQ(result, WaitResult::Changed);
  const std::vector<DeviceInterface> present = List(*discovery);
  ASSERT_EQ(present.size(), 3u);
  EXPECT_EQ(present[0].serial, L"B");
  EXPECT_EQ(present[2].serial, L"D");

  // Unplugging everything: a removed file lists nothing.
  std::filesystem::remove(m_file);
  // The file is already gone when this wait starts, so the change has to be noticed against the
  // state seen earlier, not against the state at the call.
  EXPECT_EQ(discovery->WaitForChange(10s), WaitResult::Changed);
  EXPECT_TRUE(List(*discovery).empty());
}

TEST_F(SimDevicesVariable, WakeEndsAWaitFromAnotherThread) {
  // Covers a fixed list and a file list. The file is not written in this test, so a discovery must
  // also open, and be wakeable, while its list file is missing.
  for (const std::string& value : {std::string("sim:"), "@" + m_file.string()}) {
    const std::unique_ptr<DeviceDiscovery> discovery = OpenWith(value);
    ASSERT_TRUE(discovery);
    std::thread waker([&] {
      std::this_thread::sleep_for(50ms);
      discovery->Wake();
    });
    EXPECT_EQ(discovery->WaitForChange(60s), WaitResult::Woken) << value;
    waker.join();
    // A wake before the wait ends the next one.
    discovery->Wake();
    EXPECT_EQ(discovery->WaitForChange(60s), WaitResult::Woken) << value;
    // The early wake was used up by the wait before, so this one runs to its timeout.
    EXPECT_EQ(discovery->WaitForChange(10ms), WaitResult::TimedOut) << value;
  }
}

TEST_F(SimDevicesVariable, AFixedListNeverChanges) {
  const std::unique_ptr<DeviceDiscovery> discovery = OpenWith("sim:");
  ASSERT_TRUE(discovery);
  EXPECT_EQ(discovery->WaitForChange(30ms), WaitResult::TimedOut);
}

}  // namespace
}  // namespace velora::discovery
