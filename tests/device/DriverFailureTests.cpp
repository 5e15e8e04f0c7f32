// What the transport keeps of each thread's last driver failure, and threads that end with one
// still kept.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "device/DriverFailure.h"

namespace velora {
namespace {

DriverFailure RequestFailure(const std::wstring& path, std::uint32_t error) {
  DriverFailure failure;
  failure.stage = DriverFailure::Stage::Request;
  failure.path = path;
  failure.error = error;
  failure.request.request = 3;
  failure.request.value = 0x0102;
  failure.request.index = 0x0304;
  failure.request.length = 1024;
  failure.expected = 1024;
  failure.returned = 12;
  return failure;
}

void ExpectSameFailure(const std::optional<DriverFailure>& taken, const DriverFailure& reported) {
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(taken->stage, reported.stage);
  EXPECT_EQ(taken->path, reported.path);
  EXPECT_EQ(taken->error, reported.error);
  EXPECT_EQ(taken->request.request, reported.request.request);
  EXPECT_EQ(taken->request.value, reported.request.value);
  EXPECT_EQ(taken->request.index, reported.request.index);
  EXPECT_EQ(taken->request.length, reported.request.length);
  EXPECT_EQ(taken->expected, reported.expected);
  EXPECT_EQ(taken->returned, reported.returned);
}

TEST(ThreadDriverFailure, EachThreadTakesItsOwnLastFailureOnce) {
  const DriverFailure mine = RequestFailure(L"sim:product=0x11110001,info1=this thread", 31);
  const DriverFailure theirs = RequestFailure(L"sim:", 121);
  ForgetThreadDriverFailure();
  ReportDriverFailure(RequestFailure(L"sim:replaced", 2));
  ReportDriverFailure(mine);
  std::optional<DriverFailure> before;
  std::optional<DriverFailure> taken;
  std::thread([&] {
    before = TakeThreadDriverFailure();
    ReportDriverFailure(theirs);
    taken = TakeThreadDriverFailure();
  }).join();
  EXPECT_FALSE(before.has_value());
  ExpectSameFailure(taken, theirs);
  ExpectSameFailure(TakeThreadDriverFailure(), mine);
  EXPECT_FALSE(TakeThreadDriverFailure().has_value());

  ReportDriverFailure(mine);
  ForgetThreadDriverFailure();
  EXPECT_FALSE(TakeThreadDriverFailure().has_value());
}

// In the Windows build a thread that ended with a failure kept once corrupted the heap: the
// emulated thread-local storage freed the kept failure before its destructor ran. Freed blocks
// are taken again after each thread, so a corruption shows (as a crash) within the loop.
TEST(ThreadDriverFailure, ThreadsEndingWithAFailureKeptLeaveTheHeapIntact) {
  const DriverFailure mine = RequestFailure(std::wstring(300, L'm'), 1167);
  ReportDriverFailure(mine);
  for (int i = 0; i < 200; ++i) {
    std::thread([i] {
      ReportDriverFailure(RequestFailure(L"sim:info1=thread " + std::to_wstring(i) +
                                             L",info2=a path longer than short strings hold",
                                         31));
    }).join();
    std::vector<std::unique_ptr<char[]>> blocks;
    for (int j = 0; j < 64; ++j) blocks.push_back(std::make_unique<char[]>(96 + j));
  }
  ExpectSameFailure(TakeThreadDriverFailure(), mine);
}

}  // namespace
}  // namespace velora
