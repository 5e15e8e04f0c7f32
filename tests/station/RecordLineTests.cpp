// The record line: what the station writes is what `velora record` reads back, field by
// field, and every key it writes is documented in docs/record.md.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "station/RecordLine.h"

namespace velora::station {
namespace {

// Checks the record line in both directions: lines built by Started and Result are written as
// JSON, read back and compared, and hand-written texts are classified by ReadRecordLine. Result
// extends Started, so a change to the shared fields reaches both kinds of line. The two fixtures
// fill their optional fields, which lets the documentation test collect those keys as well.
RecordLine Started() {
  RecordLine line;
  line.event = RecordLine::Event::Started;
  line.time = "2026-12-17T07:10:03.125Z";
  line.runId = "0123456789abcdef0123456789abcdef-7";
  line.device = {"sim:serial=A1", "A1", 0x1d50, 0x6089};
  line.package = {"fw.bin", 24576, std::string(64, 'a'), 0xAABB0011};
  line.tags = {"line-3", "kim"};
  return line;
}

RecordLine Result() {
  RecordLine line = Started();
  line.event = RecordLine::Event::Result;
  line.ok = false;
  line.exitCode = 5;
  line.result = "erase-error";
  line.message = "erase flash fail!";
  line.reason = "section 1 at 0x08000000: the device stalled";
  line.stage = "erase";
  line.warnings = {"one", "two"};
  line.seconds = 1.25;
  return line;
}

// Fields are compared one by one, so a new RecordLine field escapes the round trip until it is
// added here. EXPECT rather than ASSERT lets one run report all the differences.
void ExpectSame(const RecordLine& got, const RecordLine& want) {
  EXPECT_EQ(got.event, want.event);
  EXPECT_EQ(got.time, want.time);
  EXPECT_EQ(got.runId, want.runId);
  EXPECT_EQ(got.device.path, want.device.path);
  EXPECT_EQ(got.device.serial, want.device.serial);
  EXPECT_EQ(got.device.vid, want.device.vid);
  EXPECT_EQ(got.device.pid, want.device.pid);
  EXPECT_EQ(got.package.path, want.package.path);
  EXPECT_EQ(got.package.size, want.package.size);
  EXPECT_EQ(got.package.sha256, want.package.sha256);
  EXPECT_EQ(got.package.productId, want.package.productId);
  EXPECT_EQ(got.tags.stationId, want.tags.stationId);
  EXPECT_EQ(got.tags.operatorName, want.tags.operatorName);
  EXPECT_EQ(got.ok, want.ok);
  EXPECT_EQ(got.exitCode, want.exitCode);
  EXPECT_EQ(got.result, want.result);
  EXPECT_EQ(got.message, want.message);
  EXPECT_EQ(got.reason, want.reason);
  EXPECT_EQ(got.stage, want.stage);
  EXPECT_EQ(got.warnings, want.warnings);
  EXPECT_DOUBLE_EQ(got.seconds, want.seconds);
}

TEST(stationRecordLine, WhatIsWrittenIsReadBack) {
  // The optional parts are emptied here, to show that a value left out comes back empty and not as
  // zero or some placeholder.
  RecordLine bare = Result();
  bare.runId.clear();
  bare.tags = {};
  bare.device.vid.reset();
  bare.device.pid.reset();
  bare.package.productId.reset();
  bare.stage.clear();
  bare.warnings.clear();
  for (const RecordLine& written : {Started(), Result(), bare}) {
    SCOPED_TRACE(JsonLine(RecordLineJson(written)));
    // A fresh object for each round keeps values of the previous line from hiding a field that was
    // not read.
    RecordLine read;
    const LineRead kind = ReadRecordLine(JsonLine(RecordLineJson(written)), read);
    EXPECT_EQ(kind,
              written.event == RecordLine::Event::Started ? LineRead::Started : LineRead::Result);
    ExpectSame(read, written);
  }
}

TEST(stationRecordLine, LinesOfOtherKindsAndNoLinesAreToldApart) {
  struct Case {
    const char* text;
    LineRead want;
  };
  // A started line needs a device given as text; a result line also needs "ok". An unknown event
  // with the right schema is Other, not Bad, while another schema number is Bad even if the rest
  // fits. The "\r" sits outside the raw literal to be a real carriage return, as left over from a
  // file with CRLF line ends.
  const Case cases[] = {
      {R"({"schema":1,"event":"summary","ok":1})", LineRead::Other},
      {R"({"schema":1,"event":"started","device":"d1"})", LineRead::Started},
      {R"({"schema":1,"event":"result","device":"d1","ok":true})", LineRead::Result},
      {R"({"schema":1,"event":"result","device":"d1","ok":true})"
       "\r",
       LineRead::Result},
      {"not json", LineRead::Bad},
      {"[1]", LineRead::Bad},
      {R"({"schema":2,"event":"result","device":"d1","ok":true})", LineRead::Bad},
      {R"({"schema":1,"event":"result","ok":true})", LineRead::Bad},
      {R"({"schema":1,"event":"result","device":"d1"})", LineRead::Bad},
      {R"({"schema":1,"event":"started","device":7})", LineRead::Bad},
      {R"({"schema":1,"device":"d1"})", LineRead::Bad},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    RecordLine line;
    EXPECT_EQ(ReadRecordLine(c.text, line), c.want);
  }
}

// A number that does not fit its field must not spoil the line, nor be cut down to fit: 70000
// exceeds 16 bits, where it would wrap to 4464, and 4294967296 is one past the 32-bit maximum and
// would wrap to 0. The line still reads as a result, with the ids unset and the exit code 0.
TEST(stationRecordLine, OutOfRangeNumbersAreLeftUnknown) {
  RecordLine line;
  ASSERT_EQ(ReadRecordLine(R"({"schema":1,"event":"result","device":"d","ok":true,"vid":70000,)"
                           R"("pid":-1,"product_id":4294967296,"exit_code":99999999999})",
                           line),
            LineRead::Result);
  EXPECT_FALSE(line.device.vid);
  EXPECT_FALSE(line.device.pid);
  EXPECT_FALSE(line.package.productId);
  EXPECT_EQ(line.exitCode, 0);
}

#ifdef VELORA_RECORD_DOC
// The record's keys are described in one place; a key written and not described there is a
// field no other program can know of.
TEST(stationRecordLine, EveryKeyWrittenIsDocumented) {
  std::ifstream in(VELORA_RECORD_DOC);
  // Stopping here gives one clear failure when the document cannot be opened, instead of one for
  // each key.
  ASSERT_TRUE(in) << VELORA_RECORD_DOC;
  std::stringstream text;
  text << in.rdbuf();
  const std::string doc = text.str();
  std::set<std::string> keys;
  for (const RecordLine& line : {Started(), Result()}) {
    const Json json = RecordLineJson(line);
    // Only top-level keys are gathered; keys inside a nested object would not be checked.
    for (const auto& [key, value] : json.items()) keys.insert(key);
  }
  for (const std::string& key : keys) {
    // The backquotes are part of the search, so a short key such as "ok" is not found inside
    // ordinary words.
    EXPECT_NE(doc.find("`" + key + "`"), std::string::npos) << key << " is not in docs/record.md";
  }
}
#endif

}  // namespace
}  // namespace velora::station
