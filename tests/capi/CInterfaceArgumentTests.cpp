// The C interface's rules for arguments: UTF-8 paths that fit, texts whole or not at all, and
// null handles and pointers answered with a result code.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "tests/capi/CInterfaceSupport.h"
#include "velora/velora.h"

namespace velora::test {
namespace {

// Calls the interface with arguments at and past their limits and compares the result codes, the
// output buffers and the sizes reported. Paths are tried at the open, texts are read from a
// finished run and from a simulated device, and null arguments go to calls that need no device.
// Buffers and numbers are filled with marker values beforehand, so that a test can tell an output
// that was cleared from one that was left alone.
TEST(CInterfaceArguments, TakesUtf8PathsThatFitTheContext) {
  velora_run* run = nullptr;
  EXPECT_EQ(velora_open(std::string(259, 'a').c_str(), nullptr, nullptr, nullptr, &run), VELORA_OK);
  velora_close(run);
  // The close does not reset this local pointer; clearing it lets the check below show that the
  // refused opens stored no handle.
  run = nullptr;
  // One character more than the accepted 259, so a path and its terminator may take 260
  // characters.
  EXPECT_EQ(velora_open(std::string(260, 'a').c_str(), nullptr, nullptr, nullptr, &run),
            VELORA_ERR_PATH);
  // The byte 0xFF occurs nowhere in valid UTF-8, so the path is refused for its encoding, not its
  // length.
  EXPECT_EQ(velora_open(nullptr, "pack\xff.bin", nullptr, nullptr, &run), VELORA_ERR_PATH);
  EXPECT_EQ(run, nullptr);
  // Two bytes of UTF-8, one character of the context.
  const std::string accented = std::string(258, 'a') + "\xC3\xA9";
  // 258 + 2 = 260 bytes but only 259 characters: the limit counts characters after conversion, not
  // bytes.
  EXPECT_EQ(velora_open(nullptr, accented.c_str(), nullptr, nullptr, &run), VELORA_OK);
  velora_close(run);
  EXPECT_EQ(velora_open(nullptr, nullptr, nullptr, nullptr, nullptr), VELORA_ERR_ARGUMENT);
}

TEST(CInterfaceArguments, ATextThatDoesNotFitIsNotCutShort) {
  const ScratchFile file(OnePackage());
  velora_run* run = nullptr;
  // The device reports another product than the package, so the run fails and leaves a message and
  // a reason to read.
  ASSERT_EQ(velora_open(FreshSimDevice("product=0x11223344").c_str(), Utf8Path(file.Path()).c_str(),
                        nullptr, nullptr, &run),
            VELORA_OK);
  ASSERT_EQ(velora_start(run), VELORA_OK);
  // The wait answers VELORA_OK although the run failed: it reports that the run ended, not how.
  ASSERT_EQ(velora_wait(run, VELORA_WAIT_FOREVER), VELORA_OK);

  std::size_t needed = 0;
  // A null buffer of size 0 asks for the size alone; needed counts the NUL as well.
  EXPECT_EQ(velora_reason(run, nullptr, 0, &needed), VELORA_ERR_BUFFER_TOO_SMALL);
  ASSERT_GT(needed, 1u);
  std::string text(needed, 'x');
  EXPECT_EQ(velora_reason(run, text.data(), needed - 1, nullptr), VELORA_ERR_BUFFER_TOO_SMALL);
  // The buffer was full of 'x', so a NUL in front proves that the call wrote an empty text instead
  // of a shortened one.
  EXPECT_EQ(text[0], '\0');
  EXPECT_EQ(velora_reason(run, text.data(), needed, nullptr), VELORA_OK);
  EXPECT_EQ(std::strlen(text.c_str()), needed - 1);

  char message[17];  // "open file fail!" and its NUL need 16
  // 15 bytes would hold the characters but not the NUL. The size needed is reported even though a
  // buffer was given.
  EXPECT_EQ(velora_message(run, message, 15, &needed), VELORA_ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(needed, 16u);
  EXPECT_EQ(velora_message(run, message, sizeof message, nullptr), VELORA_OK);
  EXPECT_STREQ(message, "open file fail!");
  velora_close(run);
}

TEST(CInterfaceArguments, TheIdentityTextsComeBothOrNeither) {
  velora_run* run = nullptr;
  ASSERT_EQ(velora_open(FreshSimDevice("info1=twelve chars,info2=seven!!").c_str(), nullptr,
                        nullptr, nullptr, &run),
            VELORA_OK);
  char info[VELORA_INFO_SIZE] = "x";
  char info8[4] = "x";
  // info has room for its text, but "seven!!" needs 8 bytes and info8 has 4. One text that does
  // not fit empties both.
  EXPECT_EQ(velora_device_info(run, info, sizeof info, info8, sizeof info8),
            VELORA_ERR_BUFFER_TOO_SMALL);
  EXPECT_STREQ(info, "");
  EXPECT_STREQ(info8, "");
  char app[2] = "x";
  std::uint32_t odm = 99;
  // With size 0 there is no room even for a NUL. The number is held back together with the text,
  // so odm keeps its 99.
  EXPECT_EQ(velora_app_info(run, app, 0, &odm), VELORA_ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(odm, 99u);
  velora_close(run);
}

TEST(CInterfaceArguments, NullHandlesAndPointersAreAnsweredNotFollowed) {
  std::int32_t value = 0;
  char text[8];
  velora_outcome outcome;
  EXPECT_EQ(velora_check(nullptr), VELORA_ERR_ARGUMENT);
  EXPECT_EQ(velora_start(nullptr), VELORA_ERR_ARGUMENT);
  EXPECT_EQ(velora_percent(nullptr, &value), VELORA_ERR_ARGUMENT);
  EXPECT_EQ(velora_wait(nullptr, 0), VELORA_ERR_ARGUMENT);
  EXPECT_EQ(velora_outcome_of(nullptr, &outcome), VELORA_ERR_ARGUMENT);
  EXPECT_EQ(velora_reason(nullptr, text, sizeof text, nullptr), VELORA_ERR_ARGUMENT);
  EXPECT_EQ(velora_product_type(nullptr, &value), VELORA_ERR_ARGUMENT);
  EXPECT_EQ(velora_list_devices(nullptr), VELORA_ERR_ARGUMENT);
  EXPECT_EQ(velora_device_count(nullptr), 0u);
  EXPECT_EQ(velora_watch_wait(nullptr, 0), VELORA_ERR_ARGUMENT);
  // These return nothing, so getting past them is the whole check.
  velora_free_device_list(nullptr);
  velora_watch_close(nullptr);

  velora_run* run = nullptr;
  // A handle opens without device, package or callback, and before a run its percent reads 0.
  ASSERT_EQ(velora_open(nullptr, nullptr, nullptr, nullptr, &run), VELORA_OK);
  EXPECT_EQ(velora_percent(run, nullptr), VELORA_ERR_ARGUMENT);
  EXPECT_EQ(velora_percent(run, &value), VELORA_OK);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(velora_outcome_of(run, nullptr), VELORA_ERR_ARGUMENT);
  velora_close(run);
}

TEST(CInterfaceArguments, EveryResultHasATextOfItsOwn) {
  std::set<std::string> texts;
  // Relies on the result codes being consecutive from VELORA_ERR_INDEX to VELORA_WOKEN; a new code
  // outside these bounds needs the loop and the count below changed.
  for (std::int32_t result = VELORA_ERR_INDEX; result <= VELORA_WOKEN; ++result) {
    texts.insert(velora_result_text(result));
  }
  // The set merges equal texts, so two codes sharing one would make it smaller than the number of
  // codes.
  EXPECT_EQ(texts.size(), static_cast<std::size_t>(VELORA_WOKEN - VELORA_ERR_INDEX + 1));
  EXPECT_STREQ(velora_result_text(-999), "unknown result");
}

}  // namespace
}  // namespace velora::test
