// What the transport keeps of each thread's last driver failure, threads that end with one
// still kept, and the one classification of a failure with its words.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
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

// Every last-error value a back-end reports, at the open and afterwards: one table, so that a
// device missing at the open is "not found" whichever code the driver gives, and one gone
// afterwards is "removed".
TEST(FaultOf, ClassifiesEveryDriverErrorByItsStage) {
  using Stage = DriverFailure::Stage;
  using F = TransportFault;
  struct Case {
    std::uint32_t error;
    F atOpen;
    F afterwards;  // the descriptor read and every request
  };
  const Case cases[] = {
      {0, F::WrongLength, F::WrongLength},  // carried, with another byte count
      {DRIVER_ERROR_INVALID_FUNCTION, F::Other, F::Other},
      {DRIVER_ERROR_FILE_NOT_FOUND, F::NotFound, F::Removed},
      {DRIVER_ERROR_ACCESS_DENIED, F::NoPermission, F::NoPermission},
      {DRIVER_ERROR_NOT_ENOUGH_MEMORY, F::Other, F::Other},
      {DRIVER_ERROR_GEN_FAILURE, F::Stalled, F::Stalled},
      {DRIVER_ERROR_INVALID_PARAMETER, F::BadPath, F::Other},
      {DRIVER_ERROR_TIMEOUT, F::TimedOut, F::TimedOut},
      {DRIVER_ERROR_INSUFFICIENT_BUFFER, F::Other, F::Other},
      {DRIVER_ERROR_INVALID_NAME, F::BadPath, F::Other},
      {DRIVER_ERROR_BUSY, F::InUse, F::InUse},
      {DRIVER_ERROR_IO_DEVICE, F::Other, F::Other},
      {DRIVER_ERROR_DEVICE_NOT_CONNECTED, F::NotFound, F::Removed},
      {DRIVER_ERROR_INDEX_NOT_INTERFACE, F::IndexNotInterface, F::IndexNotInterface},
      {DRIVER_ERROR_TRANSFER_TOO_LARGE, F::TooLarge, F::TooLarge},
      {4242, F::Other, F::Other},  // a value no back-end sets
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(FaultOf(DriverFailure{Stage::Open, L"x", c.error}), c.atOpen);
    EXPECT_EQ(FaultOf(DriverFailure{Stage::Descriptor, L"x", c.error}), c.afterwards);
    EXPECT_EQ(FaultOf(RequestFailure(L"x", c.error)), c.afterwards);
  }
}

// Scripts read these words in JSON: each fault has its own, and they stay as they are.
TEST(FaultWord, EachFaultHasItsOwnStableWord) {
  using F = TransportFault;
  const std::pair<F, const char*> words[] = {
      {F::None, "none"},
      {F::Stalled, "stalled"},
      {F::TimedOut, "timed-out"},
      {F::Removed, "removed"},
      {F::WrongLength, "wrong-length"},
      {F::NoPermission, "no-permission"},
      {F::NotFound, "not-found"},
      {F::InUse, "in-use"},
      {F::BadPath, "bad-path"},
      {F::IndexNotInterface, "index-not-interface"},
      {F::TooLarge, "too-large"},
      {F::Other, "other"},
  };
  std::set<std::string> seen;
  for (const auto& [fault, word] : words) {
    EXPECT_STREQ(FaultWord(fault), word);
    EXPECT_TRUE(seen.insert(word).second) << word;
  }
}

}  // namespace
}  // namespace velora
