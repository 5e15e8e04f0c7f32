// velora check answers what flash answers before it touches a device: 0 for a package flash
// takes, 3 for every package it refuses, 1 only for a file that cannot be read.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/VeloraProcess.h"
#include "tests/support/files/Files.h"
#include "tests/support/files/PackageBuilder.h"
#include "tests/support/files/ScratchFolder.h"

namespace velora::cli {
namespace {

using test::Lines;
using test::RunVelora;
using test::ScratchFolder;
using test::WriteBytes;

struct Case {
  const char* name;
  std::optional<test::PackageBuilder> package;  // none: no file at all
  int exitCode;
  const char* says;  // part of the reason (or of the verdict for a valid package)
};

TEST(cliCheck, ExitsThreeForEveryPackageFlashRefusesAndOneOnlyForAnUnreadableFile) {
  const std::vector<Case> cases = {
      {"valid", test::PackageBuilder().Section(0, 8192, 1), 0, "valid package (product 0xAABB0011"},
      {"data cut short", test::PackageBuilder().Section(0x10000, 8192, 1, 100), 3,
       "less data than its length"},
      {"area type above 255", test::PackageBuilder().Section(0x10000, 4096, 257), 3, "above 255"},
      {"past the 24-bit window", test::PackageBuilder().Section(0x00FFF000, 8192, 1), 3,
       "24-bit address space"},
      {"wrong magic", test::PackageBuilder().Section(0, 100, 1).Magic(0x12345678), 3,
       "invalid package"},
      {"missing file", std::nullopt, 1, "cannot open the file"},
  };
  ScratchFolder dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string package = (dir / (std::string(c.name) + ".bin")).string();
    if (c.package) WriteBytes(package, c.package->Bytes());

    const auto check = RunVelora({"check", package});
    EXPECT_EQ(check.exitCode, c.exitCode) << check.out << check.err;
    EXPECT_NE(check.out.find(c.says), std::string::npos) << check.out;

    // flash decides the same before it touches the device.
    const auto flash = RunVelora({"flash", "--dry-run", "--device", "sim:", package});
    EXPECT_EQ(flash.exitCode, c.exitCode) << flash.out << flash.err;

    const auto json = RunVelora({"check", "--json", package});
    EXPECT_EQ(json.exitCode, c.exitCode);
    const auto lines = Lines(json.out);
    ASSERT_EQ(lines.size(), 1u) << json.out << json.err;
    const auto verdict = nlohmann::json::parse(lines[0]);
    EXPECT_EQ(verdict["schema"], 1);
    EXPECT_EQ(verdict["event"], c.exitCode == 1 ? "error" : "check") << verdict;
    EXPECT_EQ(verdict["exit_code"], c.exitCode);
    EXPECT_EQ(verdict["ok"], c.exitCode == 0);
    if (c.exitCode == 3) {
      const std::string said =
          verdict["message"].get<std::string>() + ": " + verdict["reason"].get<std::string>();
      EXPECT_NE(said.find(c.says), std::string::npos) << verdict;
    }
  }
}

// A package without a byte of section data flashes as "upgrade ok" and changes nothing: every
// command that reads it says so, none refuses it.
TEST(cliCheck, APackageThatWritesNothingIsValidButSaidSo) {
  const std::vector<std::pair<const char*, test::PackageBuilder>> packages = {
      {"no sections", test::PackageBuilder()},
      {"only empty sections", test::PackageBuilder().Section(0x1000, 0, 1).Section(0, 0, 2)}};
  ScratchFolder dir;
  const std::string said = "the package writes nothing";
  for (const auto& [name, builder] : packages) {
    SCOPED_TRACE(name);
    const std::string package = (dir / (std::string(name) + ".bin")).string();
    WriteBytes(package, builder.Bytes());

    const auto check = RunVelora({"check", package});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    EXPECT_NE(check.err.find("warning: " + said), std::string::npos) << check.err;
    const auto json = RunVelora({"check", "--json", package});
    const auto verdict = nlohmann::json::parse(Lines(json.out).at(0));
    ASSERT_EQ(verdict["warnings"].size(), 1u) << verdict;
    EXPECT_EQ(verdict["warnings"][0]["kind"], "writes-nothing");

    const auto inspect = RunVelora({"inspect", package});
    EXPECT_EQ(inspect.exitCode, 0);
    EXPECT_NE(inspect.out.find(said), std::string::npos) << inspect.out;

    const auto flash = RunVelora({"flash", "--device", "sim:", package});
    EXPECT_EQ(flash.exitCode, 0) << flash.out << flash.err;
    EXPECT_NE(flash.err.find("warning: " + said), std::string::npos) << flash.err;
  }
}

}  // namespace
}  // namespace velora::cli
