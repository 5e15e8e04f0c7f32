// A value of VELORA_USB_TIMEOUT_MS that the USB back-end ignores is told once, on stderr,
// whatever the command does; a value it takes is not mentioned.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/VeloraProcess.h"
#include "tests/support/files/Files.h"
#include "tests/support/files/PackageBuilder.h"
#include "tests/support/files/ScratchFolder.h"

namespace velora::cli {
namespace {

using test::Lines;
using test::RunVeloraWith;

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

TEST(cliIgnoredSettings, AnIgnoredUsbTimeoutIsToldOnceAndATakenOneNotAtAll) {
  struct Case {
    const char* value;
    const char* why;  // empty: the value is taken, nothing is said
  };
  const Case cases[] = {
      {"abc", "not a whole number"},
      {"5s", "not a whole number"},
      {" 300", "not a whole number"},
      {"0", "wait for ever"},
      {"-5", "cannot be negative"},
      {"600001", "more than 600000 ms"},
      {"99999999999999999999999", "more than 600000 ms"},
      {"300", ""},
      {"600000", ""},
      {"", ""},
  };
  test::ScratchFolder dir;
  const std::string package = (dir / "fw.bin").string();
  test::WriteBytes(package, test::PackageBuilder().Section(0, 4096, 1).Bytes());
  const std::string devices = "VELORA_SIM_DEVICES=sim:serial=T1;sim:serial=T2";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.value + "'");
    const std::string setting = std::string("VELORA_USB_TIMEOUT_MS=") + c.value;
    // Two devices opened, one line.
    const auto flash = RunVeloraWith({"flash", "--all", package}, {devices, setting});
    EXPECT_EQ(flash.exitCode, 0) << flash.err;
    const std::string told = "velora: " + setting + " is ignored: ";
    if (*c.why == '\0') {
      EXPECT_EQ(flash.err.find("VELORA_USB_TIMEOUT_MS"), std::string::npos) << flash.err;
      continue;
    }
    EXPECT_EQ(Count(flash.err, told), 1u) << flash.err;
    EXPECT_NE(flash.err.find(c.why), std::string::npos) << flash.err;
    EXPECT_NE(flash.err.find("5000 ms"), std::string::npos) << flash.err;

    // With --json, one warning event on stderr, and stdout keeps only the outcomes.
    const auto json = RunVeloraWith({"check", "--json", package}, {setting});
    EXPECT_EQ(json.exitCode, 0);
    EXPECT_EQ(Lines(json.out).size(), 1u) << json.out;
    const auto lines = Lines(json.err);
    ASSERT_EQ(lines.size(), 1u) << json.err;
    const auto warning = nlohmann::json::parse(lines[0]);
    EXPECT_EQ(warning["event"], "warning");
    EXPECT_EQ(warning["kind"], "setting-ignored");
    EXPECT_NE(warning["message"].get<std::string>().find(c.why), std::string::npos) << warning;
  }
}

}  // namespace
}  // namespace velora::cli
