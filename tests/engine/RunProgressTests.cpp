// Runs that succeed: what reaches the wire, what lands in flash, and the progress values.
#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "engine/Progress.h"
#include "engine/boot/BootCommands.h"

namespace velora::test {
namespace {

using sim::ControlRecord;
using Bytes = std::vector<std::uint8_t>;

// Drives whole upgrade packages against a simulated device and compares the control requests in
// the device's log, the bytes left in its flash and the progress values given to the callback.
// Tests that inspect the device look it up first, by the same path the run opens, so that faults
// and flash contents can be set before the run and the log read after it. The fixture holds the
// success checks that the tests share. The last two tests leave that pattern: one expects a
// refusal before any request, the other calls the percentage arithmetic directly.
class RunProgress : public EngineTest {
 protected:
  // Runs the package and expects success with device and file released at the final event.
  void RunToSuccess(const std::wstring& devicePath, const PackageLayout& package,
                    EventRecorder& recorder) {
    RunUpgrade(devicePath, package, recorder);
    EXPECT_EQ(recorder.Final(), UPGRADE_MSG_OK);
    EXPECT_EQ(recorder.FinalCount(), 1);
    EXPECT_EQ(recorder.Snapshot().registeredDevices, 0u);
    EXPECT_FALSE(recorder.Snapshot().packageOpen);
  }
  // For tests that look only at the device: the recorder lives just for this call, and its final
  // event is still checked.
  void RunToSuccess(const std::wstring& devicePath, const PackageLayout& package) {
    RunEvents recorder;
    RunToSuccess(devicePath, package, recorder);
  }

  static void ExpectFlashHolds(const sim::SimDevice& device, const PackageSection& section) {
    // The address is cut to its low 24 bits because the area type is passed separately, as it is
    // in the requests themselves.
    const Bytes flash =
        device.ReadFlash(static_cast<std::uint8_t>(section.areaType), section.address & 0xFFFFFF,
                         static_cast<std::uint32_t>(section.data.size()));
    EXPECT_TRUE(flash == section.data)
        << "flash differs at area " << section.areaType << " address " << section.address;
  }
};

struct ProgressCase {
  const char* name;
  std::vector<PackageSection> sections;
  // The exact values in order; an empty list means that the run must send no progress event at
  // all.
  std::vector<std::int32_t> progress;
};

// A section's share is its part of all bytes: erasing fills the first 30 % of that share and
// writing the rest. For 8192 bytes, two erases give 15 and 30, two writes 65 and 100. With three
// equal sections each share truncates to 33, so the sum ends at 99. A skipped area jumps from its
// erase value straight to its full share, here from 15 to 50.
std::vector<ProgressCase> ProgressCases() {
  return {
      {"OneSectionOf8192", {PatternSection(0x10000, 1, 8192)}, {15, 30, 65, 100}},
      {"TwoSectionsOf4096",
       {PatternSection(0x10000, 1, 4096), PatternSection(0x20000, 2, 4096, 2)},
       {15, 50, 65, 100}},
      {"ThreeSectionsOf4096EndAt99",
       {PatternSection(0x10000, 1, 4096), PatternSection(0x20000, 2, 4096, 2),
        PatternSection(0x30000, 1, 4096, 3)},
       {10, 33, 43, 66, 76, 99}},
      {"SkippedAreaCountsAsComplete",
       {PatternSection(0x10000, 3, 4096), PatternSection(0x20000, 1, 4096, 2)},
       {15, 50, 65, 100}},
      {"EmptySectionSendsNoProgress",
       {PatternSection(0x10000, 1, 0), PatternSection(0x20000, 1, 4096, 2)},
       {30, 100}},
      {"EverySectionEmpty", {PatternSection(0x10000, 1, 0), PatternSection(0x20000, 2, 0)}, {}},
      {"EmptySkippedSectionOfEmptyPackage", {PatternSection(0x10000, 3, 0)}, {0}},
  };
}

TEST_F(RunProgress, ProgressValuesFollowTheSectionWeights) {
  for (const ProgressCase& c : ProgressCases()) {
    SCOPED_TRACE(c.name);
    // Each case opens the same path, so the device of the previous case is dropped first.
    sim::ForgetAllDevices();
    PackageLayout package;
    package.sections = c.sections;
    RunEvents recorder;
    RunToSuccess(L"sim:", package, recorder);
    EXPECT_EQ(recorder.Progress(), c.progress);
  }
}

TEST_F(RunProgress, FirstValueOfANonEmptyRunIsAtLeastOne) {
  PackageLayout package;
  package.sections = {PatternSection(0x10000, 1, 100), PatternSection(0x20000, 1, 200000, 2)};
  RunEvents recorder;
  RunToSuccess(L"sim:", package, recorder);
  const auto progress = recorder.Progress();
  // Stops the test here on an empty list, since front() below needs at least one value.
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front(), 1);  // 30 % of a 0.05 % share truncates to 0
}

// Uses the exported functions directly because the percentage has to be read from a context that
// is still open. It is 0 before the start and stays at 99 afterwards: the final event does not
// round three shares of 33 up to 100.
TEST_F(RunProgress, PercentKeepsTheLastValueAfterTheRun) {
  PackageLayout package;
  package.sections = {PatternSection(0x10000, 1, 4096), PatternSection(0x20000, 2, 4096, 2),
                      PatternSection(0x30000, 1, 4096, 3)};
  const ScratchFile file(EncodePackage(package));
  RunEvents recorder;
  void* ctx =
      upgrade_OpenDevice(L"sim:", file.WidePath().c_str(), &EventRecorder::OnEvent, &recorder);
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(upgrade_GetPercent(ctx), 0);
  ASSERT_EQ(upgrade_Start(ctx), 0);
  // The context may be asked for its last value only once the run has ended; before that the
  // number is still moving.
  ASSERT_TRUE(recorder.WaitForFinal());
  EXPECT_EQ(upgrade_GetPercent(ctx), 99);
  upgrade_CloseDevice(ctx);
}

TEST_F(RunProgress, OneSectionGoesOutInWireOrderAndLandsInFlash) {
  PackageLayout package;
  package.sections = {PatternSection(0x012000, 1, 8192)};
  const auto device = sim::FindDevice(L"sim:");
  RunToSuccess(L"sim:", package);
  const auto log = device->Log();
  // Each 4096-byte chunk is erased and confirmed before the section information goes out, and only
  // then do the writes begin. A status read follows every erase, section information and write,
  // five in all, but only the two after writes are preceded by a sleep.
  EXPECT_EQ(
      RequestCodes(log),
      (std::vector<int>{BOOT_REQ_GET_PRODUCT, BOOT_REQ_ERASE, BOOT_REQ_GET_STATUS, BOOT_REQ_ERASE,
                        BOOT_REQ_GET_STATUS, BOOT_REQ_SECTION_INFO, BOOT_REQ_GET_STATUS,
                        BOOT_REQ_WRITE, BOOT_REQ_GET_STATUS, BOOT_REQ_WRITE, BOOT_REQ_GET_STATUS}));
  const auto info = Requests(*device, BOOT_REQ_SECTION_INFO);
  ASSERT_EQ(info.size(), 1u);
  EXPECT_EQ(info[0].data,
            Bytes(std::begin(package.sections[0].info), std::end(package.sections[0].info)));
  ExpectFlashHolds(*device, package.sections[0]);
  EXPECT_EQ(SleepCount(), 2);  // one status poll per block
}

// The start address is deliberately not a multiple of 4096: chunks are counted from the section's
// own start, not from an aligned boundary. 10000 bytes give 4096 + 4096 + 1808.
TEST_F(RunProgress, EraseCoversTheSectionInChunksOfAtMost4096) {
  PackageLayout package;
  package.sections = {PatternSection(0x01F800, 2, 10000)};
  const auto device = sim::FindDevice(L"sim:");
  RunToSuccess(L"sim:", package);
  const auto erases = Requests(*device, BOOT_REQ_ERASE);
  ASSERT_EQ(erases.size(), 3u);
  const std::uint32_t addresses[] = {0x01F800, 0x020800, 0x021800};
  const Bytes counts[] = {
      {0x00, 0x10, 0, 0}, {0x00, 0x10, 0, 0}, {0x10, 0x07, 0, 0}};  // 4096, 4096, 1808
  for (std::size_t i = 0; i < 3; ++i) {
    // The value carries the area type in its high byte and address bits 16 to 23 in its low byte;
    // the index carries the low 16 bits. The second chunk crosses a 64 KiB boundary, so the value
    // moves from 0x0201 to 0x0202 while the index drops from 0xF800 to 0x0800.
    EXPECT_EQ(erases[i].value, 0x0200 | (addresses[i] >> 16));
    EXPECT_EQ(erases[i].index, addresses[i] & 0xFFFF);
    // The byte count travels as four bytes, lowest first: 1808 is 0x0710, sent as 10 07 00 00.
    EXPECT_EQ(erases[i].data, counts[i]);
  }
  ExpectFlashHolds(*device, package.sections[0]);
}

TEST_F(RunProgress, BlockSizeComesFromTheProductReplyPerAreaType) {
  PackageLayout package;
  package.sections = {PatternSection(0x10000, 1, 5000), PatternSection(0x40000, 2, 20000, 2)};
  // The block numbers count KiB, so area type 1 is written in blocks of 1024 bytes and area type 2
  // in blocks of 8192.
  const std::wstring path = L"sim:block1=1,block2=8";
  const auto device = sim::FindDevice(path);
  RunToSuccess(path, package);
  std::vector<std::uint32_t> lengths;
  for (const ControlRecord& write : Requests(*device, BOOT_REQ_WRITE))
    lengths.push_back(write.length);
  // The last block of each section is just the remainder, without padding: 5000 = 4 * 1024 + 904
  // and 20000 = 2 * 8192 + 3616.
  EXPECT_EQ(lengths, (std::vector<std::uint32_t>{1024, 1024, 1024, 1024, 904, 8192, 8192, 3616}));
  const auto writes = Requests(*device, BOOT_REQ_WRITE);
  EXPECT_EQ(writes[1].index, 0x0400);  // consecutive addresses
  // Writes 0 to 4 belong to the first section, so write 6 is the second block of the other one, at
  // 0x40000 + 0x2000 = 0x42000.
  EXPECT_EQ(writes[6].value, 0x0204);
  EXPECT_EQ(writes[6].index, 0x2000);
  ExpectFlashHolds(*device, package.sections[0]);
  ExpectFlashHolds(*device, package.sections[1]);
}

TEST_F(RunProgress, OtherAreaTypesAreErasedAndAnnouncedButNotWritten) {
  PackageLayout package;
  package.sections = {PatternSection(0x10000, 3, 4096), PatternSection(0x20000, 1, 4096, 2)};
  const auto device = sim::FindDevice(L"sim:");
  RunToSuccess(L"sim:", package);
  EXPECT_EQ(RequestCodes(device->Log()),
            (std::vector<int>{BOOT_REQ_GET_PRODUCT, BOOT_REQ_ERASE, BOOT_REQ_GET_STATUS,
                              BOOT_REQ_SECTION_INFO, BOOT_REQ_GET_STATUS, BOOT_REQ_ERASE,
                              BOOT_REQ_GET_STATUS, BOOT_REQ_SECTION_INFO, BOOT_REQ_GET_STATUS,
                              BOOT_REQ_WRITE, BOOT_REQ_GET_STATUS}));
  // Area type 3 goes into the high byte even though no write follows for it.
  EXPECT_EQ(Requests(*device, BOOT_REQ_ERASE)[0].value, 0x0301);
  // The skipped data is stepped over: the next section's data is its own.
  ExpectFlashHolds(*device, package.sections[1]);
}

// With no bytes there is nothing to erase or write, yet the section is still announced and that
// announcement confirmed.
TEST_F(RunProgress, EmptySectionSendsOnlyItsSectionInfoAndOneStatusRead) {
  PackageLayout package;
  package.sections = {PatternSection(0x10000, 1, 0)};
  const auto device = sim::FindDevice(L"sim:");
  RunToSuccess(L"sim:", package);
  EXPECT_EQ(RequestCodes(device->Log()),
            (std::vector<int>{BOOT_REQ_GET_PRODUCT, BOOT_REQ_SECTION_INFO, BOOT_REQ_GET_STATUS}));
}

TEST_F(RunProgress, PackageWithoutSectionsOnlyReadsTheProduct) {
  const auto device = sim::FindDevice(L"sim:");
  RunEvents recorder;
  RunToSuccess(L"sim:", PackageLayout{}, recorder);
  EXPECT_TRUE(recorder.Progress().empty());
  EXPECT_EQ(RequestCodes(device->Log()), (std::vector<int>{BOOT_REQ_GET_PRODUCT}));
}

TEST_F(RunProgress, TwoFailedStatusReadsAreRetriedAndTheRunGoesOn) {
  PackageLayout package;
  package.sections = {PatternSection(0x10000, 1, 4096)};
  const auto device = sim::FindDevice(L"sim:");
  // Status reads 1 and 2 follow the erase and the section info; 3 and 4 are the first polls.
  device->InjectFault({sim::FaultKind::RefuseTransfer, BOOT_REQ_GET_STATUS, 3});
  // The number counts requests of this kind since the device was created, so both faults hit the
  // polls of the single write; read 5 then succeeds.
  device->InjectFault({sim::FaultKind::RefuseTransfer, BOOT_REQ_GET_STATUS, 4});
  RunToSuccess(L"sim:", package);
  EXPECT_EQ(Requests(*device, BOOT_REQ_GET_STATUS).size(), 5u);
  // Every poll of a write sleeps, a refused one included: two failures and one success make three.
  EXPECT_EQ(SleepCount(), 3);
  ExpectFlashHolds(*device, package.sections[0]);
  const auto lines = DiagnosticLines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), std::wstring(L"get state error\n")), 2);
}

TEST_F(RunProgress, DiagnosticLinesTellTheStoryOfTheWrite) {
  PackageLayout package;
  package.sections = {PatternSection(0x10000, 2, 4096)};
  RunToSuccess(L"sim:", package);
  // The whole list is compared, so an added, missing or reordered line fails the test. Erasing and
  // the section information leave no line of their own.
  EXPECT_EQ(DiagnosticLines(),
            (std::vector<std::wstring>{
                L"begin write data\n", L"type 2\n", L"write end, get write state\n",
                L"get state success, write successfully\n", L"write finish, close usb device\n",
                L"close usb device success\n"}));
}

TEST_F(RunProgress, RangeReachingPast4GiBIsRefusedInsteadOfWrittenOverAddressZero) {
  // 0xFFFFF000 + 8 KiB reaches past the 24-bit window; its second half would land on device
  // address 0, usually the boot code. No device can hold it: refused before the device opens.
  PackageLayout package;
  package.sections = {PatternSection(0xFFFFF000, 1, 8192)};
  const auto device = sim::FindDevice(L"sim:");
  // Puts known bytes where a wrapped write would land, so that the last check can tell whether
  // address 0 was touched. This direct access does not appear in the request log.
  device->WriteFlash(1, 0, Bytes(4096, 0x00));
  RunEvents recorder;
  RunUpgrade(L"sim:", package, recorder);
  EXPECT_EQ(recorder.Final(), UPGRADE_MSG_FILE_ERROR);
  // Not even the product request was sent, so the refusal rests on the package alone.
  EXPECT_TRUE(device->Log().empty());
  EXPECT_EQ(device->ReadFlash(1, 0, 4096), Bytes(4096, 0x00));
}

TEST(ProgressArithmetic, SharesOfLargeSectionsDoNotWrap) {
  // 50 MB of 100 MB: part * 100 exceeds 32 bits.
  EXPECT_EQ(WholePercent(50'000'000, 100'000'000), 50u);
  // Half of the write phase is 30 + 70 / 2 = 65, while a completed erase stops at 30.
  EXPECT_EQ(WritePercent(0, 50'000'000, 100'000'000, 1.0), 65);
  EXPECT_EQ(ErasePercent(0, 100'000'000, 100'000'000, 1.0), 30);
  // A total of zero yields 0 instead of a division by zero, which is what a package made of empty
  // sections relies on.
  EXPECT_EQ(WholePercent(5, 0), 0u);
  EXPECT_EQ(SectionWeight(5, 0), 0.0);
}

}  // namespace
}  // namespace velora::test
