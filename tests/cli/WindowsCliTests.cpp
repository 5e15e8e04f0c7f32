// velora-cli.exe as a Windows user runs it (under Wine here): arguments arrive as UTF-16, so
// any file name works; results and JSON as on Linux; several simulated devices at once.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/DriverFailureText.h"
#include "tests/support/files/Files.h"
#include "tests/support/files/PatternBytes.h"
#include "tests/support/files/ScratchFolder.h"

namespace velora::cli {
namespace {

namespace fs = std::filesystem;
using test::Lines;
using test::PatternBytes;
using test::ReadText;
using test::ScratchFolder;
using test::WriteBytes;

struct RunResult {
  DWORD exitCode = 0;
  std::string out;
  std::string err;
};

// The C runtime writes "\r\n" for every line end of a console program's output.
std::string WithoutCarriageReturns(std::string text) {
  std::erase(text, '\r');
  return text;
}

// velora-cli.exe lies beside this test program.
fs::path VeloraCliPath() {
  wchar_t self[MAX_PATH * 4] = {};
  GetModuleFileNameW(nullptr, self, static_cast<DWORD>(std::size(self)));
  return fs::path(self).parent_path() / L"velora-cli.exe";
}

HANDLE InheritableFile(const fs::path& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Runs velora-cli.exe with `args` (quoted for its command line) and `environment` added
// ("KEY=VALUE", in place of an inherited value); VELORA_DEVICE and VELORA_SIM_DEVICES are
// removed.
RunResult RunVeloraCli(const std::vector<std::wstring>& args,
                       const std::vector<std::wstring>& environment = {}) {
  const ScratchFolder scratch("velora-cli");
  const fs::path outPath = scratch / L"stdout";
  const fs::path errPath = scratch / L"stderr";
  HANDLE out = InheritableFile(outPath, GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE err = InheritableFile(errPath, GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE in = InheritableFile(L"NUL", GENERIC_READ, OPEN_EXISTING);

  std::wstring commandLine = L"\"" + VeloraCliPath().wstring() + L"\"";
  for (const std::wstring& arg : args) commandLine += L" \"" + arg + L"\"";

  // An inherited variable that `environment` sets again is left out: the child must see one.
  const auto replaced = [&environment](std::wstring_view entry) {
    const std::wstring_view name = entry.substr(0, entry.find(L'=') + 1);
    if (name == L"VELORA_DEVICE=" || name == L"VELORA_SIM_DEVICES=") return true;
    return std::any_of(environment.begin(), environment.end(),
                       [name](const std::wstring& own) { return own.starts_with(name); });
  };
  std::wstring block;
  const wchar_t* inherited = GetEnvironmentStringsW();
  for (const wchar_t* entry = inherited; *entry != L'\0'; entry += wcslen(entry) + 1) {
    const std::wstring_view text(entry);
    if (!replaced(text)) block.append(text).push_back(L'\0');
  }
  FreeEnvironmentStringsW(const_cast<wchar_t*>(inherited));
  for (const std::wstring& entry : environment) block.append(entry).push_back(L'\0');
  block.push_back(L'\0');

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  RunResult result;
  const BOOL started =
      CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                     CREATE_UNICODE_ENVIRONMENT, block.data(), nullptr, &startup, &process);
  CloseHandle(in);
  CloseHandle(out);
  CloseHandle(err);
  if (!started) {
    result.exitCode = 0xFFFFFFFF;
    return result;
  }
  WaitForSingleObject(process.hProcess, 120000);
  GetExitCodeProcess(process.hProcess, &result.exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  result.out = WithoutCarriageReturns(ReadText(outPath));
  result.err = WithoutCarriageReturns(ReadText(errPath));
  return result;
}

std::wstring Utf8Path(const fs::path& path) {
  return path.wstring();
}

class cliWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    data = PatternBytes(12288, 5);
    WriteBytes(dir / L"data.bin", data);
    // A file name that only wide-character arguments carry intact.
    package = dir / L"固件-é.bin";
    const RunResult pack =
        RunVeloraCli({L"pack", L"--product", L"0xAABB0011", L"-o", Utf8Path(package), L"--section",
                      L"0:1:" + Utf8Path(dir / L"data.bin")});
    ASSERT_EQ(pack.exitCode, 0u) << pack.out << pack.err;
  }

  // "VELORA_SIM_DEVICES=..." for `count` boards with serials `serial`1, `serial`2, ..., each
  // writing its own image file (added to `images`).
  std::wstring SimBoards(const std::wstring& serial, int count, std::vector<fs::path>& images) {
    std::wstring list;
    for (int i = 1; i <= count; ++i) {
      images.push_back(dir / (serial + std::to_wstring(i) + L".img"));
      list += (list.empty() ? L"" : L";") + (L"sim:serial=" + serial + std::to_wstring(i) +
                                             L",image1=" + images.back().wstring());
    }
    return L"VELORA_SIM_DEVICES=" + list;
  }

  void ExpectTheDataIn(const fs::path& image) {
    const std::string written = ReadText(image);
    ASSERT_GE(written.size(), data.size()) << image.string();
    EXPECT_TRUE(std::equal(data.begin(), data.end(),
                           reinterpret_cast<const unsigned char*>(written.data())))
        << image.string();
  }

  const ScratchFolder dir{"velora-cli"};
  std::vector<std::uint8_t> data;
  fs::path package;
};

TEST_F(cliWindows, FlashesAPackageWhoseNameIsNotAscii) {
  const fs::path image = dir / L"flash1.img";
  const RunResult flash =
      RunVeloraCli({L"flash", L"--device", L"sim:image1=" + image.wstring(), package.wstring()});
  EXPECT_EQ(flash.exitCode, 0u) << flash.out << flash.err;
  EXPECT_EQ(Lines(flash.out), std::vector<std::string>{"upgrade ok"});
  ExpectTheDataIn(image);

  const RunResult check = RunVeloraCli({L"check", package.wstring()});
  EXPECT_EQ(check.exitCode, 0u) << check.out << check.err;
}

TEST_F(cliWindows, JsonAndExitCodesAsOnLinux) {
  const RunResult json =
      RunVeloraCli({L"flash", L"--json", L"--device", L"sim:", package.wstring()});
  EXPECT_EQ(json.exitCode, 0u) << json.err;
  const auto result = nlohmann::json::parse(Lines(json.out).at(0));
  EXPECT_EQ(result["event"], "result");
  EXPECT_EQ(result["ok"], true);
  EXPECT_EQ(result["package_size"], 12288 + 48);

  const RunResult unknown = RunVeloraCli({L"--json", L"flsah"});
  EXPECT_EQ(unknown.exitCode, 2u);
  EXPECT_EQ(nlohmann::json::parse(Lines(unknown.out).at(0))["event"], "error");
  const RunResult badSetting =
      RunVeloraCli({L"flash", L"--device", L"sim:block1=x", package.wstring()});
  EXPECT_EQ(badSetting.exitCode, 2u);
  EXPECT_NE(badSetting.err.find("'block1'"), std::string::npos) << badSetting.err;
}

// NUL throws the record away, as /dev/null does on Linux; the flash's outcome stays its own.
TEST_F(cliWindows, RecordToNulKeepsTheFlashsOutcome) {
  const RunResult flash = RunVeloraCli(
      {L"flash", L"--record", L"NUL", L"--device", L"sim:serial=N1", package.wstring()});
  EXPECT_EQ(flash.exitCode, 0u) << flash.out << flash.err;
  EXPECT_EQ(flash.err.find("record"), std::string::npos) << flash.err;
}

// Paths and folders shown by list and info work when given back; access problems get Windows'
// own advice.
TEST_F(cliWindows, ShownPathsAndAdviceAreWindows) {
  const fs::path image = dir / L"info.img";
  const RunResult info = RunVeloraCli({L"info", L"--device", L"sim:image1=" + image.wstring()});
  EXPECT_EQ(info.exitCode, 0u) << info.out << info.err;
  EXPECT_NE(info.out.find(image.string()), std::string::npos) << info.out;

  const DriverFailure denied{DriverFailure::Stage::Open, L"\\\\?\\usb#vid_1209&pid_0001#0042a7#{g}",
                             DRIVER_ERROR_ACCESS_DENIED};
  const std::string advice = FaultText(denied);
  EXPECT_EQ(advice.find("udev"), std::string::npos) << advice;
  EXPECT_NE(advice.find("another program"), std::string::npos) << advice;
}

// Read as UTF-16, the environment keeps characters that the ANSI code page cannot show. Wine
// takes a program's ANSI code page from its locale, so LC_ALL=C gives it 1252 (without 固);
// Windows itself ignores the variable.
TEST_F(cliWindows, DeviceFromTheEnvironmentKeepsEveryCharacter) {
  const fs::path image = dir / L"env固.img";
  const RunResult flash = RunVeloraCli(
      {L"flash", L"--json", package.wstring()},
      {L"VELORA_DEVICE=sim:serial=固1,image1=" + image.wstring(), L"LC_ALL=C", L"LANG=C"});
  EXPECT_EQ(flash.exitCode, 0u) << flash.out << flash.err;
  ExpectTheDataIn(image);
  const nlohmann::json result = nlohmann::json::parse(Lines(flash.out).back());
  EXPECT_EQ(result.value("serial", ""), "固1") << flash.out;
}

// A package path longer than the engine's path field works in every command, as on Linux: the
// engine is given the file's short name.
TEST_F(cliWindows, LongPackagePathsWorkInEveryCommand) {
  fs::path folder = dir.Path();
  while (folder.wstring().size() < 300) folder /= std::wstring(60, L'd');
  fs::create_directories(folder);
  const fs::path longPackage = folder / L"fw.bin";
  fs::copy_file(package, longPackage);
  const fs::path image = dir / L"long.img";
  const std::wstring device = L"sim:image1=" + image.wstring();
  const std::vector<std::vector<std::wstring>> commands = {
      {L"check", longPackage.wstring()},
      {L"inspect", longPackage.wstring()},
      {L"flash", L"--dry-run", L"--device", device, longPackage.wstring()},
      {L"flash", L"--device", device, longPackage.wstring()},
  };
  for (const auto& args : commands) {
    const RunResult result = RunVeloraCli(args);
    EXPECT_EQ(result.exitCode, 0u)
        << fs::path(args[0]).string() << ": " << result.out << result.err;
  }
  ExpectTheDataIn(image);
}

// A path written with forward slashes from the drive's root is a path, not a Windows-style
// option.
TEST_F(cliWindows, PackagePathStartingWithASlashIsAPath) {
  const ScratchFolder here("velora-slash", fs::current_path());
  const fs::path copy = here / L"firmware.bin";
  fs::copy_file(package, copy);
  std::wstring rooted = fs::absolute(copy).wstring().substr(2);  // without the drive letter
  std::replace(rooted.begin(), rooted.end(), L'\\', L'/');
  ASSERT_EQ(rooted.front(), L'/');
  const RunResult check = RunVeloraCli({L"check", rooted});
  EXPECT_EQ(check.exitCode, 0u) << rooted << ": " << check.out << check.err;
}

// The console's output code page is the console's own: it is as before once velora-cli ends.
TEST_F(cliWindows, ConsoleCodePageIsRestored) {
  // A console of our own, shared with the child (Wine may have attached one without a screen).
  FreeConsole();
  const bool made = AllocConsole() != FALSE;
  if (GetConsoleOutputCP() == 0) GTEST_SKIP() << "no console here";
  const UINT before = GetConsoleOutputCP() == 437 ? 850 : 437;
  ASSERT_TRUE(SetConsoleOutputCP(before));
  const RunResult check = RunVeloraCli({L"check", package.wstring()});
  EXPECT_EQ(check.exitCode, 0u) << check.out << check.err;
  EXPECT_EQ(GetConsoleOutputCP(), before);
  if (made) FreeConsole();
}

// Ended in the middle (Ctrl-C, a termination, a crash), `pack` leaves no temporary file.
TEST_F(cliWindows, PackEndedWhileWritingLeavesNoTemporaryFile) {
  const ScratchFolder out("velora-pack");
  // Sparse, and 16 MiB in each of 90 area types (no section can reach past the device's
  // address window): slow enough to catch in the act.
  { std::ofstream(out / L"big.bin"); }
  fs::resize_file(out / L"big.bin", 0x1000000);
  std::wstring commandLine = L"\"" + VeloraCliPath().wstring() +
                             L"\" pack --product 0xAABB0011 -o \"" + (out / L"out.bin").wstring() +
                             L"\"";
  for (int area = 3; area < 93; ++area) {
    commandLine +=
        L" --section \"0:" + std::to_wstring(area) + L":" + (out / L"big.bin").wstring() + L"\"";
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                             nullptr, nullptr, &startup, &process));
  bool writing = false;
  for (int i = 0; i < 4000 && !writing; ++i) {
    for (const std::string& name : out.Entries())
      writing = writing || name.find(".tmp-") != std::string::npos;
    if (!writing) Sleep(1);
  }
  TerminateProcess(process.hProcess, 9);
  WaitForSingleObject(process.hProcess, 60000);
  DWORD exitCode = 0;
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  ASSERT_TRUE(writing) << "the package was never seen being written";
  ASSERT_EQ(exitCode, 9u) << "the package was complete before the end";
  for (int i = 0; i < 100 && out.Entries().size() > 1; ++i) Sleep(10);
  EXPECT_EQ(out.Entries(), (std::vector<std::string>{"big.bin"}));
}

TEST_F(cliWindows, AllFlashesEverySimulatedDeviceAtOnce) {
  std::vector<fs::path> images;
  const std::wstring boards = SimBoards(L"W", 3, images);
  const RunResult refused = RunVeloraCli({L"flash", package.wstring()}, {boards});
  EXPECT_EQ(refused.exitCode, 2u) << refused.out << refused.err;

  const RunResult all = RunVeloraCli({L"flash", L"--all", L"--json", package.wstring()}, {boards});
  EXPECT_EQ(all.exitCode, 0u) << all.out << all.err;
  int results = 0;
  for (const std::string& line : Lines(all.out)) {
    const auto event = nlohmann::json::parse(line);
    if (event["event"] != "result") continue;
    ++results;
    EXPECT_EQ(event["ok"], true) << line;
    EXPECT_NE(event["device"].get<std::string>().find("sim:serial=W"), std::string::npos) << line;
  }
  EXPECT_EQ(results, 3);
  for (const fs::path& image : images) ExpectTheDataIn(image);
}

// A station on Windows: every board in its socket flashed, each with a started and a result
// line in the record, as on Linux.
TEST_F(cliWindows, StationFlashesEveryBoardAndRecordsIt) {
  std::vector<fs::path> images;
  const fs::path record = dir / L"record.jsonl";
  const RunResult station = RunVeloraCli(
      {L"flash", L"--station", L"--count", L"2", L"--record", record.wstring(), package.wstring()},
      {SimBoards(L"T", 2, images)});
  EXPECT_EQ(station.exitCode, 0u) << station.out << station.err;
  std::vector<std::string> serials;
  int started = 0;
  for (const std::string& line : Lines(ReadText(record))) {
    const auto event = nlohmann::json::parse(line);
    if (event["event"] == "started") ++started;
    if (event["event"] != "result") continue;
    EXPECT_EQ(event["ok"], true) << line;
    serials.push_back(event["serial"].get<std::string>());
  }
  std::sort(serials.begin(), serials.end());
  EXPECT_EQ(started, 2);
  EXPECT_EQ(serials, (std::vector<std::string>{"T1", "T2"}));
  for (const fs::path& image : images) ExpectTheDataIn(image);
}

}  // namespace
}  // namespace velora::cli
