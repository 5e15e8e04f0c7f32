// Runs, checks and identity queries through the C interface, as the C client (CClient.c) makes
// them, against simulated devices reached through the shared library's own transport.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "base/Sha256.h"
#include "tests/capi/CClient.h"
#include "tests/capi/CInterfaceSupport.h"
#include "tests/support/files/Files.h"
#include "tests/support/files/PackageBuilder.h"
#include "tests/support/files/ScratchFolder.h"
#include "tests/support/files/TestNames.h"

namespace velora::test {
namespace {

// Writes package files to scratch storage, lets the C client flash, check or query simulated
// devices, and compares the records it fills with the expected values. A settings string gives
// each simulated device its product, texts and failures, so a case picks its cause of failure
// there or in the package. The failed runs and the package checks are tables of cases that each go
// through one shared test body. Since the client has closed its handle by the time it returns, the
// assertions work on copied values alone.
TEST(CInterfaceRun, FlashesAndReportsEveryEventAndTheRecord) {
  const std::vector<std::uint8_t> bytes = OnePackage();
  const ScratchFile file(bytes);
  client_flash flash;
  client_flash_run(FreshSimDevice().c_str(), Utf8Path(file.Path()).c_str(), &flash);

  ASSERT_EQ(flash.open_result, VELORA_OK);
  ASSERT_EQ(flash.start_result, VELORA_OK);
  EXPECT_EQ(flash.wait_result, VELORA_OK);
  // The client stores progress as percents and the final event as its code, so the last entry is
  // an event and not a percentage.
  EXPECT_EQ(std::vector<std::int32_t>(flash.events, flash.events + flash.event_count),
            (std::vector<std::int32_t>{15, 30, 65, 100, VELORA_EVENT_OK}));
  EXPECT_EQ(std::vector<std::int32_t>(flash.is_final, flash.is_final + flash.event_count),
            (std::vector<std::int32_t>{0, 0, 0, 0, 1}));
  EXPECT_EQ(flash.percent_after, 100);

  ASSERT_EQ(flash.outcome_result, VELORA_OK);
  const velora_outcome& outcome = flash.outcome;
  EXPECT_EQ(outcome.event, VELORA_EVENT_OK);
  EXPECT_EQ(outcome.stage, VELORA_STAGE_FINISHED);
  EXPECT_EQ(outcome.fault, VELORA_FAULT_NONE);
  // Package and device carry the same product here; a difference would end the run before anything
  // is erased, as the ProductMismatch case shows.
  EXPECT_EQ(outcome.package_product, SIM_DEFAULT_PRODUCT);
  EXPECT_EQ(outcome.has_device_product, 1);
  EXPECT_EQ(outcome.device_product, SIM_DEFAULT_PRODUCT);
  EXPECT_EQ(outcome.bytes_written, 8192u);
  EXPECT_EQ(outcome.sha256_complete, 1);
  // Hashed here from the bytes in memory, independently of the library, over the whole package
  // file.
  base::Sha256 digest;
  digest.Update(bytes.data(), bytes.size());
  const base::Sha256::Digest expected = digest.Finish();
  EXPECT_EQ(std::memcmp(outcome.sha256, expected.data(), expected.size()), 0);

  // Inside the final event's callback the record was already the whole record.
  EXPECT_EQ(flash.outcome_in_callback_result, VELORA_OK);
  // A bytewise comparison takes in every field and any padding. The client zeroes its whole record
  // first, so bytes the library leaves alone are equal in both copies.
  EXPECT_EQ(std::memcmp(&flash.outcome_in_callback, &outcome, sizeof outcome), 0);

  EXPECT_STREQ(flash.message, "upgrade ok");
  EXPECT_STREQ(flash.reason, "every section was written and verified");
}

// One cause of failure and the trace it must leave in the outcome, the last event and the reason.
struct FailedRunCase {
  std::string name;
  std::string settings;  // of the simulated device
  bool packageMissing;
  std::int32_t event;
  std::int32_t stage;
  std::int32_t fault;
  // Fragments that must all occur in the reason, in any order; the rest of its wording is free.
  std::vector<std::string> reasonHas;
};

// GoogleTest finds this overload through the argument's namespace and shows the case name in
// failure messages instead of the raw bytes of the struct.
void PrintTo(const FailedRunCase& c, std::ostream* out) {
  *out << c.name;
}

class CInterfaceFailedRun : public ::testing::TestWithParam<FailedRunCase> {};

TEST_P(CInterfaceFailedRun, EndsWithTheEventStageFaultAndReasonOfItsCause) {
  const FailedRunCase& c = GetParam();
  const ScratchFile file(OnePackage());
  // The missing file is named inside the folder of an existing one, so only the file is absent and
  // not its path.
  const std::string package = c.packageMissing ? Utf8Path(file.Path().parent_path() / "missing.bin")
                                               : Utf8Path(file.Path());
  client_flash flash;
  client_flash_run(FreshSimDevice(c.settings).c_str(), package.c_str(), &flash);

  // The outcome can be read although the run failed. This also proves that open and start
  // succeeded, since the client reads the outcome only after both.
  ASSERT_EQ(flash.outcome_result, VELORA_OK);
  EXPECT_EQ(flash.outcome.event, c.event);
  EXPECT_EQ(flash.outcome.stage, c.stage);
  EXPECT_EQ(flash.outcome.fault, c.fault);
  // Must stop the test when it fails: event_count is unsigned, and 0 - 1 below would index far
  // outside the array.
  ASSERT_GE(flash.event_count, 1u);
  EXPECT_EQ(flash.events[flash.event_count - 1], c.event);
  for (const std::string& part : c.reasonHas) {
    EXPECT_NE(std::string(flash.reason).find(part), std::string::npos)
        << "reason: " << flash.reason << "\nlacks: " << part;
  }
}

// The settings stall, timeout and badstatus each take a number that selects where the device
// fails. "stall=5" ends in the erase stage and "timeout=3" in the write stage, so a change to the
// order of requests to the device can move a failure to another stage and break these cases. An
// empty settings string leaves the device at its defaults.
INSTANTIATE_TEST_SUITE_P(
    Causes, CInterfaceFailedRun,
    ::testing::Values(FailedRunCase{"ProductMismatch",
                                    "product=0x11223344",
                                    false,
                                    VELORA_EVENT_FILE_ERROR,
                                    VELORA_STAGE_PRODUCT_MISMATCH,
                                    VELORA_FAULT_NONE,
                                    {"0x11223344", "0xAABB0011", "nothing was erased"}},
                      FailedRunCase{"PackageMissing",
                                    "",
                                    true,
                                    VELORA_EVENT_FILE_ERROR,
                                    VELORA_STAGE_PACKAGE,
                                    VELORA_FAULT_NONE,
                                    {"could not be opened"}},
                      FailedRunCase{"EraseStalled",
                                    "stall=5",
                                    false,
                                    VELORA_EVENT_ERASE_ERROR,
                                    VELORA_STAGE_ERASE,
                                    VELORA_FAULT_STALLED,
                                    {"erase request at 0x00010000 (section 0)", "stalled"}},
                      FailedRunCase{"WriteTimedOut",
                                    "timeout=3",
                                    false,
                                    VELORA_EVENT_WRITE_ERROR,
                                    VELORA_STAGE_WRITE,
                                    VELORA_FAULT_TIMED_OUT,
                                    {"write request at 0x00010000", "did not answer in time"}},
                      FailedRunCase{"StatusNotZero",
                                    "badstatus=3",
                                    false,
                                    VELORA_EVENT_WRITE_ERROR,
                                    VELORA_STAGE_STATUS,
                                    VELORA_FAULT_NONE,
                                    {"reported status"}}),
    NameOfCase());

// A package given as raw bytes, so that damaged files can be described as easily as valid ones.
struct CheckCase {
  std::string name;
  std::vector<std::uint8_t> bytes;
  std::int32_t result;
  std::string reasonHas;  // empty: the reason is empty
};

void PrintTo(const CheckCase& c, std::ostream* out) {
  *out << c.name;
}

class CInterfaceCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CInterfaceCheck, AnswersTheVerdictAndSaysWhy) {
  const CheckCase& c = GetParam();
  const ScratchFile file(c.bytes);
  // The starting text shows whether the check writes a reason at all: a valid package must replace
  // it with an empty one.
  char reason[CLIENT_TEXT_SIZE] = "untouched";
  EXPECT_EQ(client_check(Utf8Path(file.Path()).c_str(), reason, sizeof reason), c.result);
  // Needs its own branch because find with an empty string succeeds on any text and would hide an
  // unexpected reason.
  if (c.reasonHas.empty()) {
    EXPECT_STREQ(reason, "");
  } else {
    EXPECT_NE(std::string(reason).find(c.reasonHas), std::string::npos) << reason;
  }
}

// Each damaged package has one defect. ShortHeader holds the first three bytes of the right magic,
// lowest byte first, so its length of 3 instead of 16 is what gets reported. MissingSection
// announces two sections but contains only section 0, hence the complaint about section 1.
INSTANTIATE_TEST_SUITE_P(
    Packages, CInterfaceCheck,
    ::testing::Values(
        CheckCase{"Valid", OnePackage(), VELORA_OK, ""},
        CheckCase{"BadMagic", PackageBuilder().Magic(0x12345678).Section(0, 16, 1).Bytes(),
                  VELORA_ERR_INVALID_PACKAGE, "magic is 0x12345678, expected 0xBB7863D1"},
        CheckCase{"ShortHeader",
                  {0xD1, 0x63, 0x78},
                  VELORA_ERR_INVALID_PACKAGE,
                  "needs 16 bytes, the file holds 3"},
        CheckCase{"MissingSection", PackageBuilder().SectionCount(2).Section(0, 16, 1).Bytes(),
                  VELORA_ERR_INVALID_PACKAGE, "section 1"}),
    NameOfCase());

TEST(CInterfaceCheck, ACheckOfAMissingFileSaysSo) {
  ScratchFolder folder;
  char reason[CLIENT_TEXT_SIZE] = {};
  // A missing file gives the same code as a damaged one, so only the reason tells them apart.
  EXPECT_EQ(client_check(Utf8Path(folder / "none.bin").c_str(), reason, sizeof reason),
            VELORA_ERR_INVALID_PACKAGE);
  EXPECT_STREQ(reason, "the package file cannot be opened");
}

TEST(CInterfaceIdentity, AnswersTheThreeQueriesOfTheDevice) {
  client_identity identity;
  // The four settings feed the three queries: info1 and info2 come back together from one, app and
  // odm from another, and the product type is left at the default.
  client_identity_query(FreshSimDevice("info1=first text,info2=second,app=capi,odm=7").c_str(),
                        &identity);
  EXPECT_EQ(identity.type_result, VELORA_OK);
  EXPECT_EQ(identity.type, VELORA_PRODUCT_KNOWN);
  EXPECT_EQ(identity.info_result, VELORA_OK);
  EXPECT_STREQ(identity.info, "first text");
  EXPECT_STREQ(identity.info8, "second");
  EXPECT_EQ(identity.app_result, VELORA_OK);
  EXPECT_STREQ(identity.app, "capi");
  EXPECT_EQ(identity.odm, 7u);

  client_identity other;
  client_identity_query(FreshSimDevice("product=0x11223344").c_str(), &other);
  // An unfamiliar product is an answer and not an error: the query succeeds and the type says
  // unknown.
  EXPECT_EQ(other.type_result, VELORA_OK);
  EXPECT_EQ(other.type, VELORA_PRODUCT_UNKNOWN);

  client_identity stalled;
  client_identity_query(FreshSimDevice("stall=11").c_str(), &stalled);
  // The device stalls during the last of the three queries. The code is a device error, and the
  // text stays empty instead of holding part of an answer.
  EXPECT_EQ(stalled.app_result, VELORA_ERR_DEVICE);
  EXPECT_STREQ(stalled.app, "");
}

}  // namespace
}  // namespace velora::test
