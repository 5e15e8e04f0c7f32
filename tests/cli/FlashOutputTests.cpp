// What scripts and production lines rely on: exit codes, JSON for every outcome, the record
// file, the dry run, Ctrl-C, and file names that are not UTF-8. The built velora binary is run
// against simulated devices.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "tests/support/VeloraProcess.h"
#include "tests/support/files/Files.h"
#include "tests/support/files/PackageBuilder.h"
#include "tests/support/files/PatternBytes.h"
#include "tests/support/files/ScratchFolder.h"

namespace velora::cli {
namespace {

using namespace std::chrono_literals;
using test::Lines;
using test::ReadBytes;
using test::ReadText;
using test::RunVelora;
using test::RunVeloraWith;
using test::ScratchFolder;
using test::Sha256sum;
using test::VeloraProcess;
using test::WriteBytes;

// Runs the velora program as a child process and checks its exit code, stdout, stderr and the
// files it leaves. Before each test, SetUp packs 40000 patterned bytes into a package, which the
// tests flash, damage or copy. Device names a simulated device whose flash content goes to
// flash1.img in the scratch folder, so the absence of that file afterwards serves as the sign that
// a run wrote nothing. Output for machines is parsed as JSON, one object per line, while output
// for people is searched for fixed phrases.
class cliFlashOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteBytes(dir / "app.bin", test::PatternBytes(40000, 21));
    package = (dir / "firmware.bin").string();
    const auto pack = RunVelora({"pack", "--product", "0xAABB0011", "-o", package, "--section",
                                 "0:1:" + (dir / "app.bin").string()});
    // A fatal failure in SetUp makes googletest skip the test body, so no test runs with a package
    // that was not made.
    ASSERT_EQ(pack.exitCode, 0) << pack.err;
  }

  // The extra settings are pasted straight after the image path, so they must begin with a comma:
  // Device(",stall=2") gives "sim:image1=<folder>/flash1.img,stall=2".
  std::string Device(const std::string& extra = "") const {
    return "sim:image1=" + (dir / "flash1.img").string() + extra;
  }

  // googletest builds a new fixture object for each test, so the folder belongs to one test and
  // flash1.img cannot be left over from another.
  ScratchFolder dir;
  std::string package;
};

TEST_F(cliFlashOutput, EveryOutcomeIsOneJsonObjectWithItsExitCode) {
  WriteBytes(dir / "bad.bin", std::vector<std::uint8_t>(40, 0x11));
  const std::string bad = (dir / "bad.bin").string();
  // The last two fields are parts to search for, not whole texts. An empty reasonPart is found in
  // any string, so such a case only demands that a reason string is there.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    const char* messagePart;
    const char* reasonPart;
  };
  // The cases stop at different stages: the command line, the device setting, the package and the
  // record file. The repeated key is spelt odm and ODM, so it also shows that keys are compared
  // without regard to case. The record case gives the folder itself as the record file, which
  // cannot be opened for writing.
  const std::vector<Case> cases = {
      {"bad option",
       {"flash", "--json", "--frobnicate", package},
       2,
       "bad arguments",
       "frobnicate"},
      {"unknown subcommand",
       {"--json", "flsah", package},
       2,
       "unknown subcommand 'flsah'",
       "flash"},
      {"malformed sim: setting",
       {"flash", "--json", "--device", "sim:block1=huge", package},
       2,
       "bad arguments",
       "'block1'"},
      {"unknown sim: key",
       {"flash", "--json", "--device", "sim:colour=red", package},
       2,
       "bad arguments",
       "'colour'"},
      {"repeated sim: key",
       {"flash", "--json", "--device", "sim:odm=1,ODM=2", package},
       2,
       "bad arguments",
       "'odm' is given more than once"},
      {"invalid package",
       {"flash", "--json", "--device", Device(), bad},
       3,
       "invalid package",
       "magic"},
      {"missing package",
       {"flash", "--json", "--device", Device(), (dir / "none.bin").string()},
       1,
       "open file fail!",
       "none.bin"},
      {"unwritable record",
       {"flash", "--json", "--device", Device(), "--record", dir.Path().string(), package},
       2,
       "cannot open the record file",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = RunVelora(c.args);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.out << result.err;
    const auto lines = Lines(result.out);
    // Fatal, because lines[0] is read next. A second line on stdout would also break a script that
    // expects one object per run.
    ASSERT_EQ(lines.size(), 1u) << result.out;
    const auto json = nlohmann::json::parse(lines[0]);
    EXPECT_EQ(json["schema"], 1);
    EXPECT_EQ(json["event"], "error");
    EXPECT_EQ(json["ok"], false);
    // The code inside the object must agree with the code of the process, so that a script may
    // rely on either.
    EXPECT_EQ(json["exit_code"], c.exitCode);
    EXPECT_NE(json["message"].get<std::string>().find(c.messagePart), std::string::npos)
        << lines[0];
    EXPECT_NE(json["reason"].get<std::string>().find(c.reasonPart), std::string::npos) << lines[0];
  }
  // Looked at once after the loop, since the cases share one folder: a single case that got as far
  // as writing would leave the file behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "flash1.img")) << "no case touched the device";
}

TEST_F(cliFlashOutput, InvalidPackageExitsThreeWithTheReasonCheckGives) {
  auto bytes = ReadBytes(package);
  // XOR with 0xFF flips all eight bits, so the byte is sure to change whatever it held.
  bytes[16] ^= 0xFF;  // the first section's magic
  const std::string broken = (dir / "broken.bin").string();
  WriteBytes(broken, bytes);
  const auto check = RunVelora({"check", broken});
  ASSERT_EQ(check.exitCode, 3);
  // 17 is the length of "invalid package: ", so the reason starts right after it and runs to the
  // end of the output, line break included.
  const std::string reason = check.out.substr(check.out.find("invalid package: ") + 17);
  const auto flash = RunVelora({"flash", "--device", Device(), broken});
  EXPECT_EQ(flash.exitCode, 3);
  // The last character, the line break, is cut off before the search, because flash may put other
  // text after the reason.
  EXPECT_NE(flash.err.find(reason.substr(0, reason.size() - 1)), std::string::npos)
      << flash.err << "\n"
      << reason;
  EXPECT_FALSE(std::filesystem::exists(dir / "flash1.img"));
}

// A device that fails its first request is reported as the device's failure, by what it did,
// never as a fault of the package.
TEST_F(cliFlashOutput, AFailedProductRequestIsNamedAsTheDevicesFailure) {
  struct Case {
    const char* setting;
    const char* fault;
  };
  // The number in each setting picks the request to spoil: 2 is the product request, the one the
  // dry-run test sees in the device log as "IN 2". The short answer lacks one byte, hence 19 of
  // 20.
  for (const Case& c :
       {Case{",stall=2", "stalled the request"}, Case{",timeout=2", "did not answer in time"},
        Case{",short=2", "answered 19 of 20 bytes"}}) {
    SCOPED_TRACE(c.setting);
    const auto result = RunVelora({"flash", "--json", "--device", Device(c.setting), package});
    EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
    const auto lines = Lines(result.out);
    ASSERT_EQ(lines.size(), 1u) << result.out;
    const auto json = nlohmann::json::parse(lines[0]);
    const std::string reason = json["reason"];
    EXPECT_EQ(json["stage"], "product-query") << lines[0];
    EXPECT_NE(reason.find("product request"), std::string::npos) << reason;
    EXPECT_NE(reason.find(c.fault), std::string::npos) << reason;
    // The word must not occur at all, so that nobody goes looking for a fault in the file when the
    // device failed.
    EXPECT_EQ(reason.find("package"), std::string::npos) << reason;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "flash1.img")) << "nothing was erased";
}

// The section information's result does not stop a run, but the run says it was refused: in
// the text, in the JSON result and in the record.
TEST_F(cliFlashOutput, ARefusedSectionInformationIsAWarningInEveryOutput) {
  // Request 6 is the section information. Its stall leaves the exit code at 0, so the warning is
  // the only trace of it.
  const auto text = RunVelora({"flash", "--device", Device(",stall=6"), package});
  EXPECT_EQ(text.exitCode, 0) << text.err;
  EXPECT_NE(text.err.find("warning: section 0: the section information request failed (the "
                          "device stalled the request)"),
            std::string::npos)
      << text.err;

  const std::string record = (dir / "record.jsonl").string();
  const auto json =
      RunVelora({"flash", "--json", "--record", record, "--device", Device(",stall=6"), package});
  EXPECT_EQ(json.exitCode, 0) << json.err;
  const auto lines = Lines(json.out);
  ASSERT_EQ(lines.size(), 1u) << json.out;
  // The record also holds a "started" line for the run, so the result line is picked by its event.
  const auto recordLines = test::EventLines(ReadText(record), "result");
  ASSERT_EQ(recordLines.size(), 1u);
  // The object on stdout and the one in the record go through the same checks, so the warning
  // cannot be dropped from one of them unnoticed.
  for (const std::string& line : {lines[0], recordLines[0]}) {
    const auto result = nlohmann::json::parse(line);
    EXPECT_EQ(result["ok"], true);
    ASSERT_EQ(result["warnings"].size(), 1u) << line;
    EXPECT_NE(result["warnings"][0].get<std::string>().find("section information"),
              std::string::npos)
        << line;
  }
}

TEST_F(cliFlashOutput, VersionAndHelpWorkAsPeopleExpect) {
  // The version is asked for both at the top level and after a subcommand, and must come out on
  // stdout with exit code 0.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"-V"}, {"--version"}, {"flash", "-V"}}) {
    const auto result = RunVelora(args);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.out.find("velora 1.0.0.1"), std::string::npos) << result.out;
  }
  const auto help = RunVelora({"help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("130 interrupted"), std::string::npos) << help.out;
  const auto flashHelp = RunVelora({"help", "flash"});
  EXPECT_EQ(flashHelp.exitCode, 0);
  EXPECT_NE(flashHelp.out.find("--repeat"), std::string::npos) << flashHelp.out;
  EXPECT_NE(flashHelp.out.find("4 no device"), std::string::npos) << flashHelp.out;
  // Without --json a wrong subcommand is reported on stderr; with it, the same message goes into
  // the object on stdout, as the table of outcomes above checks.
  const auto unknown = RunVelora({"flsah"});
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_NE(unknown.err.find("unknown subcommand 'flsah'"), std::string::npos) << unknown.err;
}

TEST_F(cliFlashOutput, InfoShowsTheProductIdAsANumber) {
  const auto text = RunVelora({"info", "--device", "sim:product=0x12345678,block2=8"});
  EXPECT_EQ(text.exitCode, 0) << text.err;
  // 0x12345678 is 305419896 in decimal; the text shows both forms, while the JSON below carries a
  // plain number.
  EXPECT_NE(text.out.find("product id    0x12345678 (305419896)"), std::string::npos) << text.out;
  const auto json = RunVelora({"info", "--json", "--device", "sim:product=0x12345678,block2=8"});
  const auto doc = nlohmann::json::parse(json.out);
  EXPECT_EQ(doc["productId"], 0x12345678u);
  // JSON object keys are strings, so the size set by block2=8 is found under "2", not under an
  // index.
  EXPECT_EQ(doc["blockKiB"]["2"], 8);
}

TEST_F(cliFlashOutput, QuietShowsOnlyTheResult) {
  const auto flash = RunVelora({"flash", "--quiet", "--device", Device(), package});
  EXPECT_EQ(flash.exitCode, 0);
  // Whole-text comparisons: one extra line, or any progress on stderr, fails the test.
  EXPECT_EQ(flash.out, "upgrade ok\n");
  EXPECT_EQ(flash.err, "");
}

TEST_F(cliFlashOutput, RecordAppendsAStartedAndAResultLinePerAttempt) {
  const std::string record = (dir / "record.jsonl").string();
  WriteBytes(record, {'{', '}', '\n'});  // an earlier line stays as it is
  ASSERT_EQ(RunVelora({"flash", "--record", record, "--station-id", "line 3", "--operator", "Zoë",
                       "--device", Device(), package})
                .exitCode,
            0);
  // The second attempt loses its device at request 3, so it fails during the erase, after its
  // "started" line has been written.
  ASSERT_EQ(
      RunVelora({"flash", "--record", record, "--device", Device(",unplug=3"), package}).exitCode,
      1);
  const auto lines = Lines(ReadText(record));
  // One line from before plus two for each of two attempts. Index 1 is the first start, 2 its
  // result, 3 the second start and 4 the failed result.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "{}");
  const auto started = nlohmann::json::parse(lines[1]);
  const auto ok = nlohmann::json::parse(lines[2]);
  const auto failed = nlohmann::json::parse(lines[4]);
  EXPECT_EQ(started["event"], "started");
  EXPECT_EQ(nlohmann::json::parse(lines[3])["event"], "started");
  // The outcome fields are left out of this list because the line is written before the outcome is
  // known.
  for (const char* key :
       {"schema", "time", "device", "serial", "vid", "pid", "package", "package_sha256"}) {
    EXPECT_TRUE(started.contains(key)) << key;
  }
  for (const char* key : {"schema", "event", "time", "device", "serial", "vid", "pid", "package",
                          "package_size", "package_sha256", "product_id", "ok", "exit_code",
                          "result", "message", "reason", "seconds"}) {
    EXPECT_TRUE(ok.contains(key)) << key;
  }
  // A device named by its path is known by its serial and USB ids all the same.
  for (const auto* line : {&started, &ok}) {
    // rfind with position 0 can only match at the very start, so this tests for the prefix "SIM-".
    EXPECT_EQ((*line)["serial"].get<std::string>().rfind("SIM-", 0), 0u) << *line;
    EXPECT_FALSE((*line)["vid"].is_null());
    EXPECT_EQ((*line)["station_id"], "line 3");
    EXPECT_EQ((*line)["operator"], "Zoë");
  }
  // The second attempt was given no station, and the key is then absent rather than null or empty.
  EXPECT_FALSE(failed.contains("station_id"));
  // The result repeats the time of its "started" line, which lets a reader of the record pair the
  // two.
  EXPECT_EQ(started["time"], ok["time"]);
  EXPECT_EQ(ok["package_sha256"], Sha256sum(package));
  EXPECT_EQ(ok["ok"], true);
  EXPECT_EQ(failed["ok"], false);
  EXPECT_EQ(failed["exit_code"], 1);
  EXPECT_EQ(failed["message"], "erase flash fail!");
  EXPECT_NE(failed["reason"].get<std::string>(), "");
}

TEST_F(cliFlashOutput, DryRunReadsTheProductAndChangesNothing) {
  const std::string log = (dir / "requests.log").string();
  // block1=16 sets the block size that the plan is worked out from, and log= makes the simulated
  // device write down the requests it receives.
  const auto dry = RunVelora(
      {"flash", "--dry-run", "--json", "--device", Device(",block1=16,log=" + log), package});
  ASSERT_EQ(dry.exitCode, 0) << dry.out << dry.err;
  const auto plan = nlohmann::json::parse(Lines(dry.out).at(0));
  EXPECT_EQ(plan["event"], "dry-run");
  EXPECT_EQ(plan["ok"], true);
  ASSERT_EQ(plan["sections"].size(), 1u);
  // Both counts round up: 40000 / 4096 is about 9.8, which takes 10 erases, and 40000 / 16384 is
  // about 2.4, which takes 3 blocks.
  EXPECT_EQ(plan["sections"][0]["erase_requests"], 10);  // 40000 bytes in 4 KiB erases
  EXPECT_EQ(plan["sections"][0]["write_blocks"], 3);     // ... and 16 KiB blocks
  for (const std::string& line : Lines(ReadText(log))) {
    EXPECT_EQ(line.rfind("IN 2 ", 0), 0u)
        << "only the product request reaches the device: " << line;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "flash1.img"));

  // A product mismatch ends with 3, the same code as an invalid package, and a dry run already
  // finds it. The sentence is looked for on stdout here, not on stderr.
  const auto other = RunVelora({"flash", "--dry-run", "--device", "sim:product=0x77", package});
  EXPECT_EQ(other.exitCode, 3);
  EXPECT_NE(
      other.out.find(
          "the device reports product 0x00000077 but the package is built for product 0xAABB0011"),
      std::string::npos)
      << other.out;
}

TEST_F(cliFlashOutput, FirstCtrlCWarnsAndTheRunGoesOnSecondAbortsWith130) {
  // 10 blocks of 4 KiB at 150 ms each: time enough to press Ctrl-C while it writes.
  const std::vector<std::string> slow = {"flash", "--device", Device(",write_delay_us=150000"),
                                         package};
  // Waits up to 500 rounds of 10 ms, about 5 s, for the first sign of progress on stderr. It
  // returns without complaint when none comes, and the checks after the signal then have to show
  // the failure. Signalling before any block is written could miss the "partly written" state the
  // test is about.
  auto waitForProgress = [](VeloraProcess& process) {
    // A progress line (text or JSON) shows that the run writes.
    for (int i = 0; i < 500; ++i) {
      const std::string err = process.ErrSoFar();
      if (err.find('%') != std::string::npos || err.find("\"percent\"") != std::string::npos)
        return;
      std::this_thread::sleep_for(10ms);
    }
  };
  {
    // The block ends the first process object before the second run starts, as both runs use the
    // same flash1.img.
    VeloraProcess once(slow, {});
    waitForProgress(once);
    once.Signal(SIGINT);
    const auto result = once.Wait();
    // One Ctrl-C only warns: the run still finishes, with the same code and stdout as an
    // undisturbed one.
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "upgrade ok\n");
    EXPECT_NE(result.err.find("partly written"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("Ctrl-C again"), std::string::npos) << result.err;
  }
  {
    std::vector<std::string> json = slow;
    // Inserted at index 1, just after "flash", so that it is read as an option of that subcommand.
    json.insert(json.begin() + 1, "--json");
    VeloraProcess twice(json, {});
    waitForProgress(twice);
    twice.Signal(SIGINT);
    // Two SIGINTs sent back to back could merge into one, since a pending standard signal is not
    // queued. The pause lets the first be handled, and 100 ms is short against the roughly 1.5 s
    // of writing.
    std::this_thread::sleep_for(100ms);
    twice.Signal(SIGINT);
    const auto result = twice.Wait();
    // 130 is 128 + 2, the shell convention for a program ended by SIGINT, which is signal 2.
    EXPECT_EQ(result.exitCode, 130) << result.err;
    const auto lines = Lines(result.out);
    ASSERT_EQ(lines.size(), 1u) << result.out;
    const auto interrupted = nlohmann::json::parse(lines[0]);
    EXPECT_EQ(interrupted["result"], "interrupted");
    EXPECT_EQ(interrupted["exit_code"], 130);
  }
}

TEST_F(cliFlashOutput, FileNamesThatAreNotUtf8WorkLikeAnyOther) {
  // The bytes FF and FE occur nowhere in UTF-8, and E9 would need continuation bytes after it. A
  // hex escape takes in all hex digits that follow, so the characters after each escape must not
  // be hex digits.
  const std::filesystem::path odd = dir.Path() / std::string("fw-\xff\xfe-\xe9.bin");
  std::filesystem::copy_file(package, odd);
  EXPECT_EQ(RunVelora({"check", odd.string()}).exitCode, 0);
  const auto inspect = RunVelora({"inspect", "--json", odd.string()});
  EXPECT_EQ(inspect.exitCode, 0) << inspect.err;
  // The parser refuses strings that are not valid UTF-8, so this also checks that the raw bytes of
  // the name are not copied into the output.
  EXPECT_TRUE(nlohmann::json::accept(inspect.out)) << inspect.out;
  const auto flash = RunVelora({"flash", "--json", "--device", Device(), odd.string()});
  EXPECT_EQ(flash.exitCode, 0) << flash.out << flash.err;
  EXPECT_EQ(nlohmann::json::parse(Lines(flash.out).at(0))["package_sha256"], Sha256sum(package));
  // Only a lower bound, because the flash is erased in 4 KiB steps and the image may be longer
  // than the data.
  EXPECT_EQ(ReadBytes(dir / "flash1.img").size() >= 40000, true);
}

}  // namespace
}  // namespace velora::cli
