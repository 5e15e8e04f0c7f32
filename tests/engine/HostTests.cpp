// The host helpers: files by wide path, diagnostics, sleeps and detached threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>
#include <utility>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "EngineTestSupport.h"
#include "engine/host/BinaryFile.h"
#include "engine/host/Diagnostics.h"
#include "engine/host/Threads.h"

namespace velora::test {
namespace {

TEST(BinaryFile, OpensANonAsciiPathAndReadsSeeksAndCloses) {
  const ScratchFolder scratch;
  const std::filesystem::path& dir = scratch.Path();
  const std::filesystem::path file =
      dir / std::filesystem::path(u8"caf\u00e9-\u6587\u4ef6-\U0001F600.bin");
  {
    // The inner block closes the stream before the file is opened for reading: the ten bytes are
    // flushed, and no handle of the test's own can satisfy or spoil the open-file checks below.
    std::ofstream out(file, std::ios::binary);
    out << "0123456789";
  }
  // The same name as above, now as a wide string. The last character lies outside the 16-bit
  // range, so it takes two wchar_t on Windows and one where wchar_t has 32 bits.
  const std::wstring wide = dir.wstring() + L"/caf\u00e9-\u6587\u4ef6-\U0001F600.bin";
  host::BinaryFile binary;
  ASSERT_EQ(binary.Open(wide.c_str()), host::OpenResult::Opened);
  EXPECT_TRUE(IsFileOpenInProcess(file));
  char bytes[4] = {};
  EXPECT_EQ(binary.Read(bytes, 3), 3u);
  EXPECT_EQ(std::string(bytes, 3), "012");
  // Three bytes are read, so the position is 3 and skipping 2 lands on offset 5. Each digit in the
  // file equals its own offset, which makes the expected byte easy to tell.
  binary.SeekForward(2);
  EXPECT_EQ(binary.Read(bytes, 1), 1u);
  EXPECT_EQ(bytes[0], '5');
  binary.SeekForward(0xFFFFFFFF);  // past the end is not an error
  EXPECT_EQ(binary.Read(bytes, 1), 0u);
  // An absolute seek brings the position back from past the end. Offset 9 holds the last of ten
  // bytes, so asking for 4 yields 1.
  EXPECT_TRUE(binary.SeekTo(9));
  EXPECT_EQ(binary.Read(bytes, 4), 1u);
  EXPECT_EQ(bytes[0], '9');
  binary.Close();
  EXPECT_FALSE(binary.IsOpen());
  EXPECT_FALSE(IsFileOpenInProcess(file));
  EXPECT_EQ(binary.Read(bytes, 1), 0u);
  std::filesystem::remove_all(dir);
}

TEST(BinaryFile, MissingEmptyAndNullPathsDoNotOpen) {
  const ScratchFolder scratch;
  const std::filesystem::path& dir = scratch.Path();
  const std::wstring missing = (dir / "none.bin").wstring();
  host::BinaryFile binary;
  // One object takes all three failed opens in turn, and none of them may leave it open.
  EXPECT_EQ(binary.Open(missing.c_str()), host::OpenResult::CannotOpen);
  EXPECT_EQ(binary.Open(L""), host::OpenResult::CannotOpen);
  EXPECT_EQ(binary.Open(nullptr), host::OpenResult::CannotOpen);
  EXPECT_FALSE(binary.IsOpen());
  std::filesystem::remove_all(dir);
}

// A pipe, a FIFO or a device node may never deliver data: a run blocked reading one could never
// end, so only regular files open, and at once. A directory cannot be opened at all.
TEST(BinaryFile, OnlyRegularFilesOpen) {
  const ScratchFolder scratch;
  const std::filesystem::path& dir = scratch.Path();
  std::vector<std::pair<std::wstring, host::OpenResult>> refused = {
      {dir.wstring(), host::OpenResult::CannotOpen}};
#if defined(_WIN32)
  refused.emplace_back(L"NUL", host::OpenResult::NotRegularFile);
  refused.emplace_back(L"\\\\.\\NUL", host::OpenResult::NotRegularFile);
#else
  const std::filesystem::path fifo = dir / "fifo";
  // Without the FIFO the open would fail for a missing path, a different result from the one
  // tested here.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // no writer: a plain open would wait for one forever
  refused.emplace_back(fifo.wstring(), host::OpenResult::NotRegularFile);
  refused.emplace_back(L"/dev/null", host::OpenResult::NotRegularFile);
  // This one never reaches an end of file, while /dev/null reports it at once; both are refused
  // for their kind.
  refused.emplace_back(L"/dev/zero", host::OpenResult::NotRegularFile);
#endif
  for (const auto& [path, result] : refused) {
    host::BinaryFile binary;
    EXPECT_EQ(binary.Open(path.c_str()), result) << std::filesystem::path(path).string();
    EXPECT_FALSE(binary.IsOpen());
  }
  std::filesystem::remove_all(dir);
}

TEST(BinaryFile, SizeIsTheFilesLength) {
  const ScratchFile file(std::vector<std::uint8_t>(12345, 7));
  host::BinaryFile binary;
  std::uint64_t size = 0;
  // Before an open there is no file to measure, so the call reports failure.
  EXPECT_FALSE(binary.Size(size));
  ASSERT_EQ(binary.Open(file.WidePath().c_str()), host::OpenResult::Opened);
  ASSERT_TRUE(binary.Size(size));
  EXPECT_EQ(size, 12345u);
}

TEST(Diagnostics, LinesReachTheInstalledSinkOnly) {
  std::vector<std::wstring> lines;
  host::DebugLine(L"before\n");
  host::SetDiagnosticSink([&](const wchar_t* line) { lines.emplace_back(line); });
  host::DebugLine(L"one\n");
  host::DebugLine(L"two\n");
  // The sink captures a local vector by reference, so it has to be uninstalled before the test
  // returns.
  host::SetDiagnosticSink({});
  host::DebugLine(L"after\n");
  EXPECT_EQ(lines, (std::vector<std::wstring>{L"one\n", L"two\n"}));
}

TEST(Threads, SleepReplacementReceivesTheDelay) {
  std::vector<std::uint32_t> sleeps;
  host::SetSleepReplacement([&](std::uint32_t ms) { sleeps.push_back(ms); });
  host::SleepMilliseconds(10);
  // A delay of zero is passed on as well; the replacement sees each call, not just those that
  // would wait.
  host::SleepMilliseconds(0);
  host::SetSleepReplacement({});
  host::SleepMilliseconds(1);  // a real sleep again
  EXPECT_EQ(sleeps, (std::vector<std::uint32_t>{10, 0}));
}

// Shared with a thread that cannot be joined, hence atomic and at namespace scope, where it
// outlives the test.
std::atomic<int> g_threadRuns{0};
std::uint32_t CountingEntry(void* param) {
  g_threadRuns += *static_cast<int*>(param);
  return 0;
}

TEST(Threads, DetachedThreadRunsTheEntryWithItsParameter) {
  // Static because the detached thread may still read it after a failed test has returned.
  static int increment = 3;
  g_threadRuns = 0;
  ASSERT_TRUE(host::StartDetachedThread(&CountingEntry, &increment));
  // Polls for up to 6000 times 10 ms, one minute, and stops as soon as the thread has added its 3.
  for (int i = 0; i < 6000 && g_threadRuns.load() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(g_threadRuns.load(), 3);
  EXPECT_FALSE(host::StartDetachedThread(nullptr, nullptr));
}

}  // namespace
}  // namespace velora::test
