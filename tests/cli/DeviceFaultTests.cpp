// A device that fails as the command line meets it: velora info and a run name the same failure
// alike (exit code, fault word), and info reads the whole identity through one open. The
// commands run in this process against a driver installed for "fake:" paths, which refuses
// the open as a test says or hands the request on to a simulated device and counts the opens.
#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "cli/common/Commands.h"
#include "cli/flash/RunOutcomeText.h"
#include "device/backends/DriverBackends.h"
#include "engine/RunDetail.h"
#include "engine/UpgradeThread.h"
#include "sim/Simulator.h"
#include "tests/support/files/Files.h"
#include "tests/support/files/PackageBuilder.h"
#include "tests/support/files/ScratchFolder.h"

namespace velora::cli {
namespace {

constexpr const wchar_t* SIM_BEHIND = L"sim:info1=behind the fake driver";

class cliDeviceFault : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::ForgetAllDevices();
    SetDriverInterfaceFactory([this](const wchar_t*) -> std::unique_ptr<DriverInterface> {
      ++m_opens;
      if (m_openError != 0) {
        SetDriverLastError(m_openError);
        return nullptr;
      }
      return OpenDriverInterface(SIM_BEHIND);
    });
  }
  void TearDown() override { SetDriverInterfaceFactory({}); }

  struct Said {
    int exitCode = 0;
    std::string out;
    std::string err;
  };

  // `velora info ARGS` in this process.
  static Said Info(std::vector<std::string> args) {
    CLI::App app;
    CLI::App* command = app.add_subcommand("info");
    std::vector<std::string> all = {"velora", "info"};
    all.insert(all.end(), args.begin(), args.end());
    const CommandRun run = AddInfoCommand(*command);
    std::vector<std::string> reversed(all.rbegin(), all.rend() - 1);
    app.parse(reversed);
    std::ostringstream out;
    std::ostringstream err;
    Console console{out, err};
    Said said;
    said.exitCode = run(console);
    said.out = out.str();
    said.err = err.str();
    return said;
  }

  // A run of a valid package onto `device`, as velora flash reports it.
  FlashOutcome Flash(const std::string& device) {
    const auto package = dir / "fw.bin";
    test::WriteBytes(package, test::PackageBuilder().Section(0, 4096, 1).Bytes());
    const std::wstring path(device.begin(), device.end());
    void* ctx = upgrade_OpenDevice(
        path.c_str(), package.wstring().c_str(), [](void*, UpgradeMsgType, std::int32_t) {},
        nullptr);
    EXPECT_NE(ctx, nullptr);
    if (ctx == nullptr) return {};
    UpgradeThreadProc(ctx);
    const FlashOutcome outcome = FlashOutcomeOf(DeviceIdentity{device}, RunOutcomeOf(ctx));
    upgrade_CloseDevice(ctx);
    return outcome;
  }

  test::ScratchFolder dir;
  std::atomic<int> m_opens{0};
  std::uint32_t m_openError = 0;
};

// A device that is not there when it is opened, whichever way the driver says so: info and a
// run give the same exit code and the same fault word.
TEST_F(cliDeviceFault, InfoAndARunNameADeviceMissingAtTheOpenAlike) {
  struct Case {
    const char* name;
    std::uint32_t error;
  };
  const Case cases[] = {
      {"no such device", DRIVER_ERROR_FILE_NOT_FOUND},
      {"device not connected", DRIVER_ERROR_DEVICE_NOT_CONNECTED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_openError = c.error;
    const FlashOutcome run = Flash("fake:gone");
    EXPECT_EQ(run.exitCode, EXIT_NO_DEVICE) << run.reason;
    EXPECT_EQ(run.fault, "not-found");

    const Said info = Info({"--json", "--device", "fake:gone"});
    EXPECT_EQ(info.exitCode, run.exitCode) << info.out;
    const auto error = nlohmann::json::parse(test::Lines(info.out).back());
    EXPECT_EQ(error["exit_code"], run.exitCode);
    EXPECT_EQ(error["fault"], run.fault);
    // Both say why in the engine's words.
    const std::string why = error["reason"];
    EXPECT_NE(run.reason.find(why), std::string::npos) << run.reason << "\n" << why;
  }
}

TEST_F(cliDeviceFault, InfoReadsTheWholeIdentityThroughOneOpen) {
  const Said info = Info({"--json", "--device", "fake:board"});
  ASSERT_EQ(info.exitCode, EXIT_OK) << info.out << info.err;
  const auto doc = nlohmann::json::parse(info.out);
  EXPECT_EQ(doc["productType"]["known"], true);
  EXPECT_EQ(doc["deviceInfo"]["text1"], "behind the fake driver");
  EXPECT_EQ(doc["appInfo"]["ok"], true);
  EXPECT_EQ(m_opens.load(), 1);
}

}  // namespace
}  // namespace velora::cli
