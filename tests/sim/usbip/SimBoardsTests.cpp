/*
 * Turns one settings text and a board count into a list of "sim:" paths, one per board, and checks
 * the result row by row. Good input must give the exact paths; bad input must give an empty list
 * and a reason.
 */
#include "sim/usbip/SimBoards.h"

#include <gtest/gtest.h>

namespace velora::sim::usbip {
namespace {

// %d becomes the board number, counted from 1. A serial is appended only if the settings have
// none, whatever the case of the key, and the prefix is optional.
TEST(SimBoards, EachBoardIsADeviceOfItsOwn) {
  struct Case {
    const wchar_t* settings;
    int count;
    std::vector<std::wstring> paths;
  } const cases[] = {
      {L"", 1, {L"sim:serial=SIM-1"}},
      {L"sim:", 2, {L"sim:serial=SIM-1", L"sim:serial=SIM-2"}},
      {L"block1=8,image1=f-%d.img",
       2,
       {L"sim:block1=8,image1=f-1.img,serial=SIM-1", L"sim:block1=8,image1=f-2.img,serial=SIM-2"}},
      {L"SIM:Serial=X%d,log=l%d", 2, {L"sim:Serial=X1,log=l1", L"sim:Serial=X2,log=l2"}},
      {L"serial=only", 1, {L"sim:serial=only"}},
  };
  for (const Case& c : cases) {
    std::string problem;
    EXPECT_EQ(SimBoardPaths(c.settings, c.count, problem), c.paths) << problem;
  }
}

TEST(SimBoards, RefusesSharedFilesAndBadSettings) {
  struct Case {
    const wchar_t* settings;
    int count;
    const char* problem;
  } const cases[] = {
      {L"", 0, "the number of boards must be 1 to 64"},
      {L"", 65, "the number of boards must be 1 to 64"},
      {L"image1=f.img", 2, "image1= must contain %d"},
      {L"image2=f.img", 3, "image2= must contain %d"},
      {L"log=requests.txt", 2, "log= must contain %d"},
      {L"serial=same", 2, "serial= must contain %d"},
      {L"block1=x", 1, "malformed simulator settings: sim:block1=x,serial=SIM-1"},
      {L"nokey", 1, "malformed simulator settings"},
  };
  for (const Case& c : cases) {
    std::string problem;
    EXPECT_TRUE(SimBoardPaths(c.settings, c.count, problem).empty()) << c.problem;
    // rfind from position 0 is a starts-with test, so a row may give just the beginning of the
    // message.
    EXPECT_EQ(problem.rfind(c.problem, 0), 0u) << problem;
  }
}

}  // namespace
}  // namespace velora::sim::usbip
