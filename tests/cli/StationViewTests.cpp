// The station's rows and totals as a terminal shows them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/flash/StationView.h"

namespace velora::cli {
namespace {

using Step = RunPhase::Step;
using State = SocketRow::State;

// Builds socket rows and totals by hand and compares the text StationView makes of them, so no
// station runs. RowText and TotalsText are checked alone first; Draw then joins rows and totals,
// and its output depends on whether the same view has drawn before.
TEST(cliStationView, EachRowSaysWhatItsSocketDoes) {
  const std::string head = "usb:1-1:0        A1           ";
  struct Case {
    const char* name;
    SocketRow row;
    std::string text;
  };
  // Speed and time left come from the percentage, the seconds and the package size: 10 % of 1024
  // KiB in 1 s is 102 KiB/s, and the other 90 % needs 9 s. Section index 1 of 3 is shown as 2/3,
  // and a single section gets no count.
  const std::vector<Case> cases = {
      {"waiting", {"usb:1-1:0", "A1", State::Waiting, 0, {}, 0, ""}, head + "waiting"},
      {"starting", {"usb:1-1:0", "A1", State::Starting, 0, {}, 0, ""}, head + "starting"},
      {"before its first erase",
       {"usb:1-1:0", "A1", State::Flashing, 0, {}, 0, ""},
       head + "[....................]   0% flashing"},
      {"the one section erased",
       {"usb:1-1:0", "A1", State::Flashing, 10, {Step::Erasing, 0, 1}, 1, ""},
       head + "[##..................]  10% erasing 102 KiB/s, 0:09 left"},
      {"the second of three written",
       {"usb:1-1:0", "A1", State::Flashing, 50, {Step::Writing, 1, 3}, 2, ""},
       head + "[##########..........]  50% writing 2/3 256 KiB/s, 0:02 left"},
      {"ok", {"usb:1-1:0", "A1", State::Ok, 100, {}, 1.25, "upgrade ok"}, head + "ok (1.2 s)"},
      {"failed",
       {"usb:1-1:0", "", State::Failed, 40, {}, 3, "gone"},
       "usb:1-1:0        -            failed: gone"},
  };
  const StationView view(0, false, 1024 * 1024);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(view.RowText(c.row), c.text);
  }
}

// Failed boards count towards the hourly rate: 3 ok and 1 failed in 3600 s make 4 boards/h. With
// no boards and no time both ratios read 0.
TEST(cliStationView, TotalsGiveYieldAndBoardsPerHour) {
  EXPECT_EQ(StationView::TotalsText({3, 1, 3600}),
            "ok 3  failed 1  yield 75.0 %  4 boards/h  1:00:00");
  EXPECT_EQ(StationView::TotalsText({0, 0, 0}), "ok 0  failed 0  yield 0.0 %  0 boards/h  0:00");
}

TEST(cliStationView, RowsFitTheTerminalAndResultsAreColouredOnlyWhenAsked) {
  const std::vector<SocketRow> rows = {{"usb:1-1:0", "A1", State::Ok, 100, {}, 1, ""},
                                       {"usb:1-2:0", "A2", State::Failed, 0, {}, 1, "gone"}};
  // At 20 columns a row is cut after 19 characters, which is where "A1" ends.
  StationView plain(20, false, 1);
  const std::string drawn = plain.Draw(rows, {1, 1, 10});
  // Colour codes start with 3, the erase sequence with 2, so this finds colours only.
  EXPECT_EQ(drawn.find("\x1b[3"), std::string::npos) << "no colour";
  EXPECT_NE(drawn.find("\x1b[2Kusb:1-1:0        A1\n"), std::string::npos) << drawn;

  StationView coloured(0, true, 1);
  const std::string colours = coloured.Draw(rows, {1, 1, 10});
  EXPECT_NE(colours.find("\x1b[32musb:1-1:0"), std::string::npos) << colours;
  EXPECT_NE(colours.find("\x1b[31musb:1-2:0"), std::string::npos) << colours;
  // Drawn again, the view first goes back up to its first line.
  EXPECT_EQ(coloured.Draw(rows, {1, 1, 10}).rfind("\x1b[2A", 0), 0u);
}

}  // namespace
}  // namespace velora::cli
