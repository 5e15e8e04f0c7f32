// The ELF reader of `velora pack --elf` (libelf): the file bytes of loadable segments at their
// physical addresses, in 32- and 64-bit ELF of either byte order, and the refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/pack/images/ElfImage.h"
#include "tests/support/files/ElfBytes.h"
#include "tests/support/files/PatternBytes.h"
#include "tests/support/files/TestNames.h"

namespace velora::cli {
namespace {

using test::ElfLayout;
using test::ElfSegment;
using test::MakeElf;

// Feeds ELF images built in memory to ReadElfImage and checks both alternatives of its result: the
// list of segments, or the text of a refusal. Both suites go through Read. The layout suite builds
// one four-segment image in each combination of word size and byte order and expects the same two
// segments from each. The refusal suite hands over finished bytes and compares the whole message,
// so the offsets and sizes in it are part of what is checked.
std::variant<std::vector<ImageSegment>, std::string> Read(const std::vector<std::uint8_t>& elf) {
  return ReadElfImage(elf.data(), elf.size());
}

class cliElfLayout : public ::testing::TestWithParam<ElfLayout> {};

TEST_P(cliElfLayout, GivesLoadableFileBytesAtPhysicalAddresses) {
  const auto text = test::PatternBytes(300, 1);
  const auto data = test::PatternBytes(40, 2);
  const auto note = test::PatternBytes(8, 3);
  // Two of these four segments must come back. The 300 bytes of text end at 0x08000000 + 0x12C =
  // 0x0800012C, just where data begins, yet the two are expected as separate segments: the reader
  // does not join neighbours.
  const auto elf =
      MakeElf({{.paddr = 0x08000000, .data = text, .vaddr = 0x08000000},
               {.paddr = 0x1000, .data = note, .type = test::ELF_PT_NOTE},
               // Initialised data: kept in flash after the code, copied to RAM.
               {.paddr = 0x0800012C, .data = data, .vaddr = 0x20000000, .extraMemory = 0x400},
               // Zero-initialised data only: nothing to write.
               {.paddr = 0x08001000, .data = {}, .vaddr = 0x20000100, .extraMemory = 0x200}},
              GetParam());
  const auto read = Read(elf);
  // The streamed std::get runs only when the assertion fails, so it does not throw on a successful
  // read.
  ASSERT_TRUE(std::holds_alternative<std::vector<ImageSegment>>(read))
      << std::get<std::string>(read);
  const auto& segments = std::get<std::vector<ImageSegment>>(read);
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_EQ(segments[0].address, 0x08000000u);
  EXPECT_EQ(segments[0].data, text);
  EXPECT_EQ(segments[0].origin, "segment 0");
  EXPECT_EQ(segments[1].address, 0x0800012Cu);
  EXPECT_EQ(segments[1].data, data);
  // The origin counts program headers, not results: the note is number 1, so the second segment
  // returned is "segment 2".
  EXPECT_EQ(segments[1].origin, "segment 2");
}

INSTANTIATE_TEST_SUITE_P(Layouts, cliElfLayout,
                         ::testing::Values(ElfLayout{false, false}, ElfLayout{false, true},
                                           ElfLayout{true, false, 183}, ElfLayout{true, true, 2}),
                         [](const auto& test) {
                           // googletest needs a distinct name of letters, digits and underscores
                           // for each parameter, such as Elf32LittleEndian. The std::string at the
                           // front is what makes the + join text.
                           return std::string(test.param.is64 ? "Elf64" : "Elf32") +
                                  (test.param.bigEndian ? "Big" : "Little") + "Endian";
                         });

struct RefusalCase {
  const char* name;
  std::vector<std::uint8_t> file;
  std::string error;
};

class cliElfRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(cliElfRefusal, SaysWhy) {
  const auto read = Read(GetParam().file);
  ASSERT_TRUE(std::holds_alternative<std::string>(read)) << "read as valid";
  EXPECT_EQ(std::get<std::string>(read), GetParam().error);
}

// Takes its own copy of the bytes and cuts it there; a size above the current one would pad with
// zeros instead.
std::vector<std::uint8_t> Truncated(std::vector<std::uint8_t> bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

// The numbers follow from the 32-bit layout: a 52-byte file header and one 32-byte program header
// put the data at offset 84. Four data bytes make a file of 88, so a claimed size of 5 reaches one
// byte too far. Cut to 60 bytes, the file ends inside the program header that starts at 52.
INSTANTIATE_TEST_SUITE_P(
    Cases, cliElfRefusal,
    ::testing::Values(
        RefusalCase{"NotElf", {'h', 'e', 'l', 'l', 'o', '\n'}, "not an ELF file"},
        RefusalCase{"Empty", {}, "not an ELF file"},
        RefusalCase{"SegmentPastTheFileEnd",
                    MakeElf({{.paddr = 0, .data = {1, 2, 3, 4}, .fileSize = 5}}),
                    "segment 0: its 5 bytes at file offset 84 lie outside the file (88 bytes)"},
        RefusalCase{"SegmentOffsetPastTheFileEnd",
                    MakeElf({{.paddr = 0, .data = {1}, .offset = 0x10000}}),
                    "segment 0: its 1 bytes at file offset 65536 lie outside the file (85 bytes)"},
        RefusalCase{"PhysicalAddressBeyond32Bits",
                    MakeElf({{.paddr = 0x100000000, .data = {1}}}, {.is64 = true}),
                    "segment 0: physical address 0x100000000 and its 1 bytes do not fit 32-bit "
                    "addresses"},
        RefusalCase{"ProgramHeadersCutOff", Truncated(MakeElf({{.paddr = 0, .data = {1}}}), 60),
                    "the 1 program headers at file offset 52 lie outside the file (60 bytes)"}),
    test::NameOfCase());

}  // namespace
}  // namespace velora::cli
