// The record's file: every line lands whole or not at all (many writers at once, a full disk, a
// torn line before it), a character device (where the record is thrown away) takes it, and a
// folder or a FIFO is refused.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/stat.h>
#endif

#include "base/SystemFile.h"
#include "tests/support/files/Files.h"
#include "tests/support/files/ScratchFolder.h"

namespace velora::cli {
namespace {

// Each writer opens the file on its own, as separate programs appending to one record do.
TEST(cliSystemFile, WritersAppendingAtOnceKeepEveryLine) {
  const test::ScratchFolder folder("velora-append");
  const std::string path = (folder / "record.jsonl").string();
  constexpr int WRITERS = 8;
  constexpr int LINES = 40;
  std::vector<std::string> failures(WRITERS);
  {
    std::vector<std::jthread> writers;
    for (int w = 0; w < WRITERS; ++w) {
      writers.emplace_back([&, w] {
        base::SystemFile file;
        if (!file.Open(path, base::SystemFile::Mode::Append, failures[w])) return;
        for (int i = 0; i < LINES; ++i) {
          const std::string line = "{\"writer\": " + std::to_string(w) +
                                   ", \"line\": " + std::to_string(i) + ", \"padding\": \"" +
                                   std::string(64, 'x') + "\"}\n";
          if (!file.AppendWhole(line.data(), line.size(), failures[w])) return;
        }
      });
    }
  }
  for (const std::string& failure : failures) EXPECT_EQ(failure, "");
  const std::string text = test::ReadText(path);
  EXPECT_EQ(text.find('\r'), std::string::npos);
  std::vector<int> seen(WRITERS, 0);
  for (const std::string& line : test::Lines(text)) {
    const nlohmann::json parsed = nlohmann::json::parse(line, nullptr, false);
    ASSERT_TRUE(parsed.is_object()) << "a torn line: " << line;
    const int writer = parsed.value("writer", -1);
    ASSERT_TRUE(writer >= 0 && writer < WRITERS) << line;
    ++seen[writer];
  }
  for (int w = 0; w < WRITERS; ++w) EXPECT_EQ(seen[w], LINES) << "writer " << w;
}

TEST(cliSystemFile, CharacterDeviceTakesTheRecord) {
#if defined(_WIN32)
  const std::string device = "NUL";
#else
  const std::string device = "/dev/null";
#endif
  base::SystemFile file;
  std::string error;
  ASSERT_TRUE(file.Open(device, base::SystemFile::Mode::Append, error)) << error;
  EXPECT_TRUE(file.AppendWhole("{}\n", 3, error)) << error;
}

// A line torn by an earlier crash (no newline at its end) must not swallow the next one.
TEST(cliSystemFile, ATornLastLineStaysApartFromTheNext) {
  const test::ScratchFolder folder("velora-append");
  const std::string path = (folder / "record.jsonl").string();
  test::WriteBytes(path, {'{', '"', 'a', '"', ':', ' ', '1'});
  base::SystemFile file;
  std::string error;
  ASSERT_TRUE(file.Open(path, base::SystemFile::Mode::Append, error)) << error;
  ASSERT_TRUE(file.AppendWhole("{}\n", 3, error)) << error;
  ASSERT_TRUE(file.AppendWhole("[]\n", 3, error)) << error;
  EXPECT_EQ(test::ReadText(path), "{\"a\": 1\n{}\n[]\n");
}

#if !defined(_WIN32)
// A full disk is made with the limit on file size: the write stops part-way, as on a full disk.
TEST(cliSystemFile, ALineThatDoesNotFitLeavesNothingOfItself) {
  const test::ScratchFolder folder("velora-append");
  const std::string path = (folder / "record.jsonl").string();
  const std::string first = "{\"first\": true}\n";
  test::WriteBytes(path, std::vector<std::uint8_t>(first.begin(), first.end()));
  base::SystemFile file;
  std::string error;
  ASSERT_TRUE(file.Open(path, base::SystemFile::Mode::Append, error)) << error;

  const std::string second = "{\"second\": \"" + std::string(200, 'x') + "\"}\n";
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = first.size() + 50;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool appended = file.AppendWhole(second.data(), second.size(), error);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previousHandler);

  EXPECT_FALSE(appended);
  EXPECT_NE(error, "");
  EXPECT_EQ(test::ReadText(path), first) << "a torn line stayed";
  ASSERT_TRUE(file.AppendWhole("{}\n", 3, error)) << error;
  EXPECT_EQ(test::ReadText(path), first + "{}\n");
}

// A FIFO as the record would hold the command up until some reader came.
TEST(cliSystemFile, AFifoIsRefusedAtOnce) {
  const test::ScratchFolder folder("velora-append");
  const std::string path = (folder / "fifo").string();
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  base::SystemFile file;
  std::string error;
  EXPECT_FALSE(file.Open(path, base::SystemFile::Mode::Append, error));
  EXPECT_EQ(error, "not a regular file");
}
#endif

TEST(cliSystemFile, FolderIsNeitherRecordNorPackage) {
  const test::ScratchFolder folder("velora-append");
  for (const base::SystemFile::Mode mode :
       {base::SystemFile::Mode::Append, base::SystemFile::Mode::Read}) {
    base::SystemFile file;
    std::string error;
    EXPECT_FALSE(file.Open(folder.Path().string(), mode, error));
    EXPECT_EQ(error, std::strerror(EISDIR));
  }
}

}  // namespace
}  // namespace velora::cli
