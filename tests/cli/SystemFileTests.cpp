// The record's file: appends from many writers at once keep every line whole, and a character
// device (where the record is thrown away) is a record like any other, and a folder is neither
// record nor package.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/SystemFile.h"
#include "tests/support/Files.h"
#include "tests/support/ScratchFolder.h"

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
        SystemFile file;
        if (!file.Open(path, SystemFile::Mode::Append, failures[w])) return;
        for (int i = 0; i < LINES; ++i) {
          const std::string line = "{\"writer\": " + std::to_string(w) +
                                   ", \"line\": " + std::to_string(i) + ", \"padding\": \"" +
                                   std::string(64, 'x') + "\"}\n";
          if (!file.WriteAllAndSync(line.data(), line.size(), failures[w])) return;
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
  SystemFile file;
  std::string error;
  ASSERT_TRUE(file.Open(device, SystemFile::Mode::Append, error)) << error;
  EXPECT_TRUE(file.WriteAllAndSync("{}\n", 3, error)) << error;
}

TEST(cliSystemFile, FolderIsNeitherRecordNorPackage) {
  const test::ScratchFolder folder("velora-append");
  for (const SystemFile::Mode mode : {SystemFile::Mode::Append, SystemFile::Mode::Read}) {
    SystemFile file;
    std::string error;
    EXPECT_FALSE(file.Open(folder.Path().string(), mode, error));
    EXPECT_EQ(error, std::strerror(EISDIR));
  }
}

}  // namespace
}  // namespace velora::cli
