/*
 * Checks the result text of an event, narrow and wide, against one table. An event that doesn't
 * end a run must give null in both forms, so a caller can tell the two sorts apart by the pointer.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/ResultTexts.h"
#include "velora/upgrade.h"

namespace velora {
namespace {

struct ResultCase {
  std::int32_t event;
  const char* text;  // null: no result text
};

const ResultCase RESULT_CASES[] = {
    {UPGRADE_MSG_OK, "upgrade ok"},
    {UPGRADE_MSG_FILE_ERROR, "open file fail!"},
    {UPGRADE_MSG_DEVICE_ERROR, "open device fail!"},
    {UPGRADE_MSG_ERASE_ERROR, "erase flash fail!"},
    {UPGRADE_MSG_WRITE_ERROR, "write flash fail!"},
    {UPGRADE_MSG_PROGRESS, nullptr},
    {0, nullptr},
    {255, nullptr},
    {262, nullptr},
    {-1, nullptr},
};

TEST(ResultTexts, FinalEventsHaveTheirTextInBothSpellingsOthersNone) {
  for (const ResultCase& c : RESULT_CASES) {
    const char* narrow = UpgradeResultText(c.event);
    const wchar_t* wide = UpgradeResultTextWide(c.event);
    if (c.text == nullptr) {
      EXPECT_EQ(narrow, nullptr) << c.event;
      EXPECT_EQ(wide, nullptr) << c.event;
      continue;
    }
    ASSERT_NE(narrow, nullptr) << c.event;
    ASSERT_NE(wide, nullptr) << c.event;
    EXPECT_STREQ(narrow, c.text);
    const std::string expected = c.text;
    // Widening char by char is enough because the expected texts are plain ASCII.
    EXPECT_EQ(std::wstring(wide), std::wstring(expected.begin(), expected.end()));
  }
}

}  // namespace
}  // namespace velora
