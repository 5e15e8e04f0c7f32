// The exit codes are one table in the program; --help, docs/json.md (and the man page made from
// it) and the README must list exactly its codes, so that none of them can drift from it.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <string>

#include "cli/common/ExitCodes.h"
#include "tests/support/VeloraProcess.h"

namespace velora::cli {
namespace {

// The rows "| code | text |" of the first table after `heading` in the Markdown file `path`.
std::map<int, std::string> TableAfter(const char* path, const std::string& heading) {
  std::ifstream in(path);
  std::map<int, std::string> rows;
  std::string line;
  bool found = false;
  const std::regex row(R"(^\| *([0-9]+) *\| *(.*?) *\|$)");
  while (std::getline(in, line)) {
    if (line == heading) {
      found = true;
    } else if (found && line.rfind("## ", 0) == 0) {
      break;
    } else if (std::smatch match; found && std::regex_match(line, match, row)) {
      rows[std::stoi(match[1])] = match[2];
    }
  }
  EXPECT_TRUE(found) << path << " has no " << heading;
  return rows;
}

TEST(cliExitCodes, JsonDocumentListsTheProgramsTableWordForWord) {
  std::map<int, std::string> expected;
  for (const ExitCodeMeaning& entry : EXIT_CODE_TABLE) expected[entry.code] = entry.meaning;
  EXPECT_EQ(TableAfter(VELORA_JSON_DOC, "## Exit codes"), expected);
}

TEST(cliExitCodes, ReadmeListsEveryCode) {
  const std::map<int, std::string> readme = TableAfter(VELORA_README, "## Exit codes");
  for (const ExitCodeMeaning& entry : EXIT_CODE_TABLE)
    EXPECT_EQ(readme.count(entry.code), 1u) << "the README lacks exit code " << entry.code;
  EXPECT_EQ(readme.size(), std::size(EXIT_CODE_TABLE));
}

TEST(cliExitCodes, HelpListsEveryCode) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, std::vector<std::string>{"flash", "--help"}}) {
    const auto help = test::RunVeloraWith(args, {});
    ASSERT_EQ(help.exitCode, 0) << help.err;
    for (const ExitCodeMeaning& entry : EXIT_CODE_TABLE) {
      const std::string item = std::to_string(entry.code) + " " + std::string(entry.brief);
      EXPECT_NE(help.out.find(item), std::string::npos) << args.front() << " lacks " << item;
    }
  }
}

}  // namespace
}  // namespace velora::cli
