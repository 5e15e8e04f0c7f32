// Every package of the fuzz corpus read by each reader of packages: `velora inspect`,
// upgrade_CheckFile and a run through upgrade_Start. A file is valid for one exactly when it is
// for the others, and a package the report refuses for the run is refused by the run before
// the device is opened; one it accepts reaches the device.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/packages/PackageInspector.h"
#include "engine/boot/BootCommands.h"
#include "sim/Simulator.h"
#include "tests/support/EventRecorder.h"
#include "tests/support/VeloraProcess.h"
#include "velora/upgrade.h"

namespace velora::cli {
namespace {

std::vector<std::filesystem::path> CorpusPackages() {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(VELORA_PACKAGE_CORPUS)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

bool CheckFileAccepts(const std::filesystem::path& package) {
  void* ctx = upgrade_OpenDevice(nullptr, package.wstring().c_str(), nullptr, nullptr);
  const bool valid = upgrade_CheckFile(ctx);
  upgrade_CloseDevice(ctx);
  return valid;
}

// A simulated device of the package's own product, so that only the package decides.
std::wstring DeviceFor(const PackageReport& report) {
  wchar_t path[64];
  std::swprintf(path, 64, L"sim:product=0x%08X", report.headerRead ? report.header.productId : 0u);
  return path;
}

TEST(cliPackageVerdicts, InspectCheckFileAndTheRunAgreeOnEveryCorpusPackage) {
  const auto packages = CorpusPackages();
  ASSERT_FALSE(packages.empty()) << VELORA_PACKAGE_CORPUS;
  for (const std::filesystem::path& package : packages) {
    SCOPED_TRACE(package.filename().string());
    const test::RunResult inspect = test::RunVelora({"inspect", "--json", package.string()});
    const nlohmann::json doc = nlohmann::json::parse(inspect.out);
    const bool inspectValid = doc["valid"].get<bool>();
    EXPECT_EQ(inspect.exitCode, inspectValid ? 0 : 3) << inspect.err;
    const PackageReport report = InspectPackageFile(package.string());
    EXPECT_EQ(report.Valid(), inspectValid);
    EXPECT_EQ(CheckFileAccepts(package), inspectValid);

    sim::ForgetAllDevices();
    const std::wstring devicePath = DeviceFor(report);
    const auto device = sim::FindDevice(devicePath);
    ASSERT_NE(device, nullptr);
    test::EventRecorder recorder(package, device);
    void* ctx = upgrade_OpenDevice(devicePath.c_str(), package.wstring().c_str(),
                                   &test::EventRecorder::OnEvent, &recorder);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(upgrade_Start(ctx), 0);
    ASSERT_TRUE(recorder.WaitForFinal());
    upgrade_CloseDevice(ctx);

    const auto log = device->Log();
    if (report.RefusedByRun()) {
      EXPECT_EQ(recorder.Final(), UPGRADE_MSG_FILE_ERROR);
      EXPECT_TRUE(log.empty()) << "the report refuses it, yet the run sent " << log.size()
                               << " requests";
    } else {
      ASSERT_FALSE(log.empty()) << "the report accepts it, yet the run never asked the device";
      EXPECT_EQ(log.front().request, BOOT_REQ_GET_PRODUCT);
      EXPECT_NE(recorder.Final(), UPGRADE_MSG_FILE_ERROR);
    }
  }
}

// check exits as flash does before it opens the device: 3 for every package flash refuses.
TEST(cliPackageVerdicts, CheckAndFlashGiveTheSameExitCodeForEveryCorpusPackage) {
  for (const std::filesystem::path& package : CorpusPackages()) {
    SCOPED_TRACE(package.filename().string());
    const PackageReport report = InspectPackageFile(package.string());
    const int expected = report.Unreadable() ? 1 : report.RefusedByRun() ? 3 : 0;
    const test::RunResult check = test::RunVelora({"check", package.string()});
    EXPECT_EQ(check.exitCode, expected) << check.out << check.err;
    std::wstring device = DeviceFor(report);
    const test::RunResult flash =
        test::RunVelora({"flash", "--dry-run", "--device",
                         std::string(device.begin(), device.end()), package.string()});
    EXPECT_EQ(flash.exitCode, expected) << flash.out << flash.err;
  }
}

}  // namespace
}  // namespace velora::cli
