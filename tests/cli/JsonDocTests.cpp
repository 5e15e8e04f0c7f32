// docs/json.md shows one example of every JSON event. Each example must parse, and carry
// exactly the fields that velora itself writes for that event, so the document cannot drift
// from the program.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "tests/support/VeloraProcess.h"
#include "tests/support/files/Files.h"
#include "tests/support/files/PackageBuilder.h"
#include "tests/support/files/PatternBytes.h"
#include "tests/support/files/ScratchFolder.h"

namespace velora::cli {
namespace {

using test::Lines;
using test::RunVelora;
using test::ScratchFolder;
using test::WriteBytes;

using Json = nlohmann::json;

// The ```json blocks of the document, by event.
std::map<std::string, Json> DocumentedEvents() {
  std::ifstream in(VELORA_JSON_DOC);
  std::map<std::string, Json> events;
  std::string line, block;
  bool inBlock = false;
  while (std::getline(in, line)) {
    if (line == "```json") {
      inBlock = true;
      block.clear();
    } else if (inBlock && line == "```") {
      inBlock = false;
      const Json example = Json::parse(block);  // throws, and fails the test, when malformed
      EXPECT_EQ(example.value("schema", 0), 1) << block;
      events[example.value("event", "")] = example;
    } else if (inBlock) {
      block += line + "\n";
    }
  }
  return events;
}

std::set<std::string> Keys(const Json& object) {
  std::set<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.insert(key);
  return keys;
}

// Every JSON line of `text` by event (the last one of each).
void Collect(const std::string& text, std::map<std::string, Json>& seen) {
  for (const std::string& line : Lines(text)) {
    const Json event = Json::parse(line);
    seen[event.at("event").get<std::string>()] = event;
  }
}

TEST(cliJsonDocument, EveryExampleParsesAndHasTheFieldsVeloraWrites) {
  const auto documented = DocumentedEvents();
  ScratchFolder dir;
  WriteBytes(dir / "a.bin", test::PatternBytes(8192, 3));
  WriteBytes(dir / "c.bin", test::PatternBytes(4096, 4));
  const std::string package = (dir / "fw.bin").string();
  ASSERT_EQ(RunVelora({"pack", "--product", "0xAABB0011", "-o", package, "--section",
                       "0:1:" + (dir / "a.bin").string(), "--section",
                       "0x10000:3:" + (dir / "c.bin").string()})
                .exitCode,
            0);

  const std::string record = (dir / "record.jsonl").string();
  std::map<std::string, Json> seen;
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"flash", "--json", "--device", "sim:", "--device", "sim:odm=1", "--record", record,
            package},
           {"flash", "--json", "--dry-run", "--device", "sim:", package},
           {"flash", "--json", "--device", "sim:", (dir / "a.bin").string()},
           {"info", "--json", "--device", "sim:"},
           {"inspect", "--json", package},
           {"check", "--json", package},
           {"list", "--json"},
           {"record", "--json", record}}) {
    const auto result = test::RunVeloraWith(args, {"VELORA_SIM_DEVICES=sim:serial=A1"});
    Collect(result.out, seen);
    Collect(result.err, seen);
  }
  for (const char* event : {"result", "summary", "error", "dry-run", "progress", "warning", "info",
                            "inspect", "check", "list", "record-summary"}) {
    SCOPED_TRACE(event);
    ASSERT_TRUE(documented.count(event)) << "docs/json.md has no example of this event";
    ASSERT_TRUE(seen.count(event)) << "velora wrote no such event";
    std::set<std::string> written = Keys(seen.at(event));
    written.erase("devices");  // only on some errors; the example shows it
    std::set<std::string> shown = Keys(documented.at(event));
    shown.erase("devices");
    EXPECT_EQ(shown, written);
  }
}

}  // namespace
}  // namespace velora::cli
