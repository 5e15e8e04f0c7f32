// Every way a run ends: the single final event, sent only after device and file are released.
#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "device/DeviceTransport.h"
#include "engine/boot/BootCommands.h"
#include "engine/package/PackageFormat.h"

namespace velora::test {
namespace {

using sim::ControlRecord;
using sim::Fault;
using sim::FaultKind;

// The last two diagnostic lines of a run that got as far as its loop, whether it then succeeded or
// failed.
const std::vector<std::wstring> kFinishLines = {L"write finish, close usb device\n",
                                                L"close usb device success\n"};

// One way for a run to end. An empty requestsTail has two meanings: with UPGRADE_MSG_FILE_ERROR
// the device must have seen no request at all, with other events the requests are simply not
// compared. A case whose devicePath can't be parsed must have no faults, since the test injects
// them without checking for a device.
struct EndingCase {
  const char* name;
  std::wstring devicePath = L"sim:";
  std::function<PackageLayout()> package;
  std::vector<Fault> faults;
  UpgradeMsgType finalEvent;
  bool reachesTheLoop;            // device opened, finish lines written
  std::vector<int> requestsTail;  // the last requests on the wire
};

PackageLayout OneSection(std::size_t size, std::uint32_t areaType = 1) {
  PackageLayout layout;
  layout.sections = {PatternSection(0x10000, areaType, size)};
  return layout;
}

std::vector<EndingCase> EndingCases() {
  std::vector<EndingCase> cases;
  cases.push_back({.name = "BadPackageHeader",
                   .package =
                       [] {
                         PackageLayout layout = OneSection(16);
                         layout.magic = 0;
                         return layout;
                       },
                   .faults = {},
                   .finalEvent = UPGRADE_MSG_FILE_ERROR,
                   .reachesTheLoop = false,
                   .requestsTail = {}});
  // The count says 2 but one section is present, so the walk fails at the second header.
  cases.push_back({.name = "BadSectionWalk",
                   .package =
                       [] {
                         PackageLayout layout = OneSection(16);
                         layout.sectionCount = 2;
                         return layout;
                       },
                   .faults = {},
                   .finalEvent = UPGRADE_MSG_FILE_ERROR,
                   .reachesTheLoop = false,
                   .requestsTail = {}});
  cases.push_back({.name = "DeviceSettingsMalformed",
                   .devicePath = L"sim:product=nonsense",
                   .package = [] { return OneSection(16); },
                   .faults = {},
                   .finalEvent = UPGRADE_MSG_DEVICE_ERROR,
                   .reachesTheLoop = false,
                   .requestsTail = {}});
  // The mismatch shows only once the device has answered, so the device is opened here, yet the
  // event is a file error. The product query has to be the last request: an erase would already
  // have destroyed the contents.
  cases.push_back({.name = "ProductMismatchSendsNoErase",
                   .package =
                       [] {
                         PackageLayout layout = OneSection(16);
                         layout.productId = 0x1234;
                         return layout;
                       },
                   .faults = {},
                   .finalEvent = UPGRADE_MSG_FILE_ERROR,
                   .reachesTheLoop = false,
                   .requestsTail = {BOOT_REQ_GET_PRODUCT}});
  // A query that fails ends like a mismatch: without an answer the package can't be matched to the
  // device.
  cases.push_back({.name = "ProductQueryFails",
                   .package = [] { return OneSection(16); },
                   .faults = {{FaultKind::RefuseTransfer, BOOT_REQ_GET_PRODUCT}},
                   .finalEvent = UPGRADE_MSG_FILE_ERROR,
                   .reachesTheLoop = false,
                   .requestsTail = {BOOT_REQ_GET_PRODUCT}});
  // 10000 bytes take more than one erase. The first passes with its status read, the second is
  // refused, and the tail shows neither a retry nor a status read after it.
  cases.push_back({.name = "EraseRefusedStopsAtOnce",
                   .package = [] { return OneSection(10000); },
                   .faults = {{FaultKind::RefuseTransfer, BOOT_REQ_ERASE, 2}},
                   .finalEvent = UPGRADE_MSG_ERASE_ERROR,
                   .reachesTheLoop = true,
                   .requestsTail = {BOOT_REQ_ERASE, BOOT_REQ_GET_STATUS, BOOT_REQ_ERASE}});
  // The first write passes and the second is refused. As with the erase, the refused request is
  // the last one on the wire.
  cases.push_back({.name = "WriteRefused",
                   .package = [] { return OneSection(8192); },
                   .faults = {{FaultKind::RefuseTransfer, BOOT_REQ_WRITE, 2}},
                   .finalEvent = UPGRADE_MSG_WRITE_ERROR,
                   .reachesTheLoop = true,
                   .requestsTail = {BOOT_REQ_WRITE, BOOT_REQ_GET_STATUS, BOOT_REQ_WRITE}});
  // A status that was read but is not zero is a definite answer, so one read after the write ends
  // the run. Only a failed read is tried again, as the next case shows.
  cases.push_back({.name = "NonZeroStatusEndsWithoutSecondRead",
                   .package = [] { return OneSection(8192); },
                   .faults = {{FaultKind::BadStatus, BOOT_REQ_WRITE}},
                   .finalEvent = UPGRADE_MSG_WRITE_ERROR,
                   .reachesTheLoop = true,
                   .requestsTail = {BOOT_REQ_SECTION_INFO, BOOT_REQ_GET_STATUS, BOOT_REQ_WRITE,
                                    BOOT_REQ_GET_STATUS}});
  // The faults are numbered by occurrence. Status reads 1 and 2 belong to the single erase and to
  // the section info, so 3, 4 and 5 are the three attempts after the write. After the third
  // failure the run gives up.
  cases.push_back({.name = "ThreeFailedStatusReads",
                   .package = [] { return OneSection(4096); },
                   .faults = {{FaultKind::RefuseTransfer, BOOT_REQ_GET_STATUS, 3},
                              {FaultKind::RefuseTransfer, BOOT_REQ_GET_STATUS, 4},
                              {FaultKind::RefuseTransfer, BOOT_REQ_GET_STATUS, 5}},
                   .finalEvent = UPGRADE_MSG_WRITE_ERROR,
                   .reachesTheLoop = true,
                   .requestsTail = {BOOT_REQ_WRITE, BOOT_REQ_GET_STATUS, BOOT_REQ_GET_STATUS,
                                    BOOT_REQ_GET_STATUS}});
  // Structurally valid packages whose flashing would erase what cannot be written back, or
  // write over the bottom of the area: refused before the device is opened.
  cases.push_back({.name = "WrittenSectionDataEndsBeforeItsLength",
                   .package =
                       [] {
                         PackageLayout layout = OneSection(5000);
                         layout.sections[0].length = 9000;
                         return layout;
                       },
                   .faults = {},
                   .finalEvent = UPGRADE_MSG_FILE_ERROR,
                   .reachesTheLoop = false,
                   .requestsTail = {}});
  // 0x00FFF000 + 8192 = 0x01001000, which is 4096 bytes past the end of the window at 0x01000000.
  cases.push_back({.name = "RangeCrossesTheTopOfTheAddressWindow",
                   .package =
                       [] {
                         PackageLayout layout;
                         layout.sections = {PatternSection(0x00FFF000, 1, 8192)};
                         return layout;
                       },
                   .faults = {},
                   .finalEvent = UPGRADE_MSG_FILE_ERROR,
                   .reachesTheLoop = false,
                   .requestsTail = {}});
  // Area 3 is not written, so missing data is no ground for refusal. That leaves the length alone,
  // 4096 bytes more than the whole window, as the reason for the file error.
  cases.push_back({.name = "SectionLongerThanTheAddressWindow",
                   .package =
                       [] {
                         PackageLayout layout;
                         layout.sections = {PatternSection(0, 3, 0)};
                         layout.sections[0].length =
                             0x01000000 + 4096;  // skipped area: its data may be absent
                         return layout;
                       },
                   .faults = {},
                   .finalEvent = UPGRADE_MSG_FILE_ERROR,
                   .reachesTheLoop = false,
                   .requestsTail = {}});
  // The low 24 bits give 0xFFF000, and with 4096 bytes the range ends exactly at 0x1000000. That
  // is the highest range that fits, so the run must finish with OK.
  cases.push_back({.name = "AddressBits24To31AreNotSentAndStayValid",
                   .package =
                       [] {
                         PackageLayout layout;
                         layout.sections = {PatternSection(0x08FFF000, 1, 4096)};
                         return layout;
                       },
                   .faults = {},
                   .finalEvent = UPGRADE_MSG_OK,
                   .reachesTheLoop = true,
                   .requestsTail = {BOOT_REQ_WRITE, BOOT_REQ_GET_STATUS}});
  // A block size of 0 is found before anything is erased; the run still goes through its finish.
  cases.push_back({.name = "BlockSizeZero",
                   .devicePath = L"sim:block2=0",
                   .package = [] { return OneSection(100, 2); },
                   .faults = {},
                   .finalEvent = UPGRADE_MSG_WRITE_ERROR,
                   .reachesTheLoop = true,
                   .requestsTail = {BOOT_REQ_GET_PRODUCT}});
  // The tail is left empty, so the requests are not compared. What counts is that the finish lines
  // are still written and everything is released although the device is gone.
  cases.push_back({.name = "DeviceUnpluggedDuringTheWrite",
                   .package = [] { return OneSection(8192); },
                   .faults = {{FaultKind::Unplug, BOOT_REQ_WRITE, 2}},
                   .finalEvent = UPGRADE_MSG_WRITE_ERROR,
                   .reachesTheLoop = true,
                   .requestsTail = {}});
  return cases;
}

class RunEnding : public EngineTest {};

TEST_F(RunEnding, EveryEndingReleasesDeviceAndFileBeforeItsOneFinalEvent) {
  for (const EndingCase& c : EndingCases()) {
    SCOPED_TRACE(c.name);
    // Starts each case with a new simulated device. Otherwise faults, requests and flash contents
    // of the case before could reach this one.
    sim::ForgetAllDevices();
    // Looked up by the path the run will use, so both work on the same simulated device. It may be
    // null for a path that can't be parsed, which is why later checks ask for it first.
    const auto device = sim::FindDevice(c.devicePath);
    for (const Fault& fault : c.faults) device->InjectFault(fault);
    // The diagnostic lines pile up over the cases. This count marks where the lines of this run
    // begin.
    const std::size_t linesBefore = DiagnosticLines().size();

    RunEvents recorder({}, device);
    RunUpgrade(c.devicePath, c.package(), recorder);

    EXPECT_EQ(recorder.Final(), c.finalEvent);
    EXPECT_EQ(recorder.FinalCount(), 1);
    // The recorder's snapshot shows what was still held: no registered device, no open package
    // and, where there is a simulated device, no open interface.
    EXPECT_EQ(recorder.Snapshot().registeredDevices, 0u);
    EXPECT_FALSE(recorder.Snapshot().packageOpen);
    if (device) {
      EXPECT_EQ(recorder.Snapshot().simInterfaces, 0);
    }

    const auto lines = DiagnosticLines();
    const std::vector<std::wstring> runLines(
        lines.begin() + static_cast<std::ptrdiff_t>(linesBefore), lines.end());
    // Runs that reached the loop must close with the finish lines, failed or not. Runs that ended
    // earlier must write no line and report no progress.
    if (c.reachesTheLoop) {
      ASSERT_GE(runLines.size(), 2u);
      EXPECT_EQ(std::vector<std::wstring>(runLines.end() - 2, runLines.end()), kFinishLines);
    } else {
      EXPECT_TRUE(runLines.empty());
      EXPECT_TRUE(recorder.Progress().empty()) << "early endings send their final event alone";
    }
    if (device && !c.requestsTail.empty()) {
      const std::vector<int> codes = RequestCodes(device->Log());
      // Makes sure the log is long enough before the iterator is moved back by the length of the
      // tail.
      ASSERT_GE(codes.size(), c.requestsTail.size());
      EXPECT_EQ(std::vector<int>(codes.end() - static_cast<std::ptrdiff_t>(c.requestsTail.size()),
                                 codes.end()),
                c.requestsTail);
      // Holds for the cases that opened the device and then ended with a file error: nothing may
      // have been erased by then.
      if (c.finalEvent == UPGRADE_MSG_FILE_ERROR) {
        EXPECT_TRUE(Requests(*device, BOOT_REQ_ERASE).empty());
      }
    }
    if (device && c.finalEvent == UPGRADE_MSG_FILE_ERROR && c.requestsTail.empty()) {
      EXPECT_TRUE(device->Log().empty()) << "refused before the device was opened";
    }
  }
}

TEST_F(RunEnding, FailedVerificationTellsItsStoryInTheDiagnostics) {
  struct Case {
    const char* name;
    std::vector<Fault> faults;
    int sleeps;
    std::vector<std::wstring> lines;
  };
  // Each read of the write status costs one sleep: one when the first read gives a bad status,
  // three when the reads fail. Every failed read also writes its own line, while a bad status goes
  // straight to the failure line.
  const Case cases[] = {
      {"NonZeroStatusByte",
       {{FaultKind::BadStatus, BOOT_REQ_WRITE}},
       1,
       {L"begin write data\n", L"type 1\n", L"write end, get write state\n", L"write failed\n",
        L"write finish, close usb device\n", L"close usb device success\n"}},
      {"ThreeFailedStatusReads",
       {{FaultKind::RefuseTransfer, BOOT_REQ_GET_STATUS, 3},
        {FaultKind::RefuseTransfer, BOOT_REQ_GET_STATUS, 4},
        {FaultKind::RefuseTransfer, BOOT_REQ_GET_STATUS, 5}},
       3,
       {L"begin write data\n", L"type 1\n", L"write end, get write state\n", L"get state error\n",
        L"get state error\n", L"get state error\n", L"write failed\n",
        L"write finish, close usb device\n", L"close usb device success\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::ForgetAllDevices();
    const auto device = sim::FindDevice(L"sim:");
    for (const Fault& fault : c.faults) device->InjectFault(fault);
    const int sleepsBefore = SleepCount();
    const std::size_t linesBefore = DiagnosticLines().size();
    RunEvents recorder;
    // 4096 bytes need one erase and one write, which is what makes occurrences 3 to 5 the status
    // reads after the write.
    RunUpgrade(L"sim:", OneSection(4096), recorder);
    EXPECT_EQ(recorder.Final(), UPGRADE_MSG_WRITE_ERROR);
    EXPECT_EQ(SleepCount() - sleepsBefore, c.sleeps);
    const auto lines = DiagnosticLines();
    // Compares all lines of the run and not just its end, so an added, lost or moved line fails
    // the test.
    EXPECT_EQ(std::vector<std::wstring>(lines.begin() + static_cast<std::ptrdiff_t>(linesBefore),
                                        lines.end()),
              c.lines);
  }
}

TEST_F(RunEnding, MissingFileOrNullPathsEndBeforeAnyDeviceAccess) {
  const ScratchFolder scratch;
  const std::filesystem::path& dir = scratch.Path();
  const std::wstring missing = (dir / "missing.bin").wstring();
  const auto device = sim::FindDevice(L"sim:");
  // The cast gives both entries the same type; a bare nullptr would leave the type of the list
  // undeduced.
  for (const wchar_t* file : {missing.c_str(), static_cast<const wchar_t*>(nullptr)}) {
    RunEvents recorder;
    void* ctx =
        upgrade_OpenDevice(file ? L"sim:" : nullptr, file, &EventRecorder::OnEvent, &recorder);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(upgrade_Start(ctx), 0);
    ASSERT_TRUE(recorder.WaitForFinal());
    EXPECT_EQ(recorder.Final(), UPGRADE_MSG_FILE_ERROR);
    EXPECT_TRUE(recorder.Progress().empty());
    upgrade_CloseDevice(ctx);
  }
  // Checked after both passes, so it covers the missing file as well as the null paths.
  EXPECT_TRUE(device->Log().empty());
  EXPECT_TRUE(DiagnosticLines().empty());
  std::filesystem::remove_all(dir);
}

TEST_F(RunEnding, UnpluggedDeviceIsADeviceError) {
  const auto device = sim::FindDevice(L"sim:");
  device->SetPlugged(false);
  RunEvents recorder;
  RunUpgrade(L"sim:", OneSection(16), recorder);
  EXPECT_EQ(recorder.Final(), UPGRADE_MSG_DEVICE_ERROR);
  // The package is opened and checked before the device, so this path has a file to release
  // although no device was opened.
  EXPECT_FALSE(recorder.Snapshot().packageOpen);
  EXPECT_TRUE(device->Log().empty());
}

TEST_F(RunEnding, SectionHeaderThatBecomesUnreadableIsAnEraseError) {
  PackageLayout package;
  package.sections = {PatternSection(0x10000, 1, 4096), PatternSection(0x20000, 1, 4096, 2)};
  const ScratchFile file(EncodePackage(package));
  const auto device = sim::FindDevice(L"sim:");
  RunEvents recorder;
  bool tried = false;
  std::error_code truncation;
  recorder.onProgress = [&](std::int32_t) {
    // Acts on the first progress event only, so a later call can't overwrite the result of the
    // truncation.
    if (tried) return;
    tried = true;
    // Leaves the first section whole and cuts the file 10 bytes into the second section's 32-byte
    // header. The check before the run has already passed by then, so the failure has to show up
    // in the loop.
    std::filesystem::resize_file(file.Path(), PACKAGE_HEADER_SIZE + SECTION_HEADER_SIZE + 4096 + 10,
                                 truncation);
  };
  RunUpgrade(L"sim:", file.WidePath(), recorder);
#if defined(_WIN32)
  // The run holds the package shared for reading only: nobody can cut it short.
  EXPECT_TRUE(truncation);
  EXPECT_EQ(recorder.Final(), UPGRADE_MSG_OK);
  return;
#endif
  ASSERT_FALSE(truncation);
  EXPECT_EQ(recorder.Final(), UPGRADE_MSG_ERASE_ERROR);
  EXPECT_FALSE(recorder.Snapshot().packageOpen);
  EXPECT_EQ(recorder.Snapshot().registeredDevices, 0u);
  EXPECT_EQ(Requests(*device, BOOT_REQ_SECTION_INFO).size(),
            1u);  // the second section never started
  // Each section is half of the total: 15 for its erase and 35 for its write. The first one
  // reaches 50, and nothing is reported for the second.
  EXPECT_EQ(recorder.Progress(), (std::vector<std::int32_t>{15, 50}));
}

TEST_F(RunEnding, WriteFailureKeepsEarlierSectionsWritten) {
  PackageLayout package;
  package.sections = {PatternSection(0x10000, 1, 4096), PatternSection(0x20000, 1, 4096, 2)};
  const auto device = sim::FindDevice(L"sim:");
  // Each section takes one write, so the second write is the one that belongs to the second
  // section.
  device->InjectFault({FaultKind::RefuseTransfer, BOOT_REQ_WRITE, 2});
  RunEvents recorder;
  RunUpgrade(L"sim:", package, recorder);
  EXPECT_EQ(recorder.Final(), UPGRADE_MSG_WRITE_ERROR);
  EXPECT_EQ(device->ReadFlash(1, 0x10000, 4096), package.sections[0].data);
  // 65 is the second section's erase, 50 + 15. Erasing goes section by section, so the first
  // section is fully written before the second is touched.
  EXPECT_EQ(recorder.Progress(), (std::vector<std::int32_t>{15, 50, 65}));
}

TEST_F(RunEnding, CutShortWrittenSectionLeavesTheDeviceUntouched) {
  // A half-downloaded package: the last written section's data is shorter than its length.
  // The structural check still accepts it; the run refuses it before opening the device.
  PackageLayout package = OneSection(5000);
  package.sections[0].length = 9000;
  const ScratchFile file(EncodePackage(package));
  const auto device = sim::FindDevice(L"sim:");
  // Fills the whole claimed range with known bytes, past the 5000 that the package holds, so an
  // erase anywhere in it would show. This goes straight to the simulated flash and leaves no
  // request in the log.
  device->WriteFlash(1, 0x10000, PatternBytes(9000, 9));
  void* ctx = upgrade_OpenDevice(L"sim:", file.WidePath().c_str(), nullptr, nullptr);
  ASSERT_NE(ctx, nullptr);
  EXPECT_TRUE(upgrade_CheckFile(ctx));
  // The context of the check is closed first, so the run below works with its own.
  upgrade_CloseDevice(ctx);

  RunEvents recorder;
  RunUpgrade(L"sim:", file.WidePath(), recorder);
  EXPECT_EQ(recorder.Final(), UPGRADE_MSG_FILE_ERROR);
  // The empty log shows that no request was sent, and the flash comparison that nothing changed by
  // some other way.
  EXPECT_TRUE(device->Log().empty());
  EXPECT_EQ(device->ReadFlash(1, 0x10000, 9000), PatternBytes(9000, 9));
}

// The device takes only the low byte of an area type: 0x101 erases a range of area 1 that the
// run, writing area types 1 and 2 exactly, would never write back. Structurally valid all the
// same; the run refuses it before the device is opened.
TEST_F(RunEnding, AreaTypeAbove255ReachingAWrittenAreaLeavesTheDeviceUntouched) {
  const std::vector<std::uint8_t> previous = PatternBytes(4096, 9);
  // Their low bytes are 1, 2 and 1. The last value has all the higher bits set, so testing only
  // some of them would not be enough.
  for (const std::uint32_t areaType : {0x101u, 0x202u, 0xFFFFFF01u}) {
    SCOPED_TRACE(areaType);
    sim::ForgetAllDevices();
    PackageLayout package;
    package.sections = {PatternSection(0x10000, areaType, 4096)};
    const ScratchFile file(EncodePackage(package));
    const auto device = sim::FindDevice(L"sim:");
    // The area as the device would see it. The old contents are put there because that is where a
    // wrongly sent erase would land.
    const auto area = static_cast<std::uint8_t>(areaType & 0xFF);
    device->WriteFlash(area, 0x10000, previous);
    void* ctx = upgrade_OpenDevice(L"sim:", file.WidePath().c_str(), nullptr, nullptr);
    ASSERT_NE(ctx, nullptr);
    EXPECT_TRUE(upgrade_CheckFile(ctx));
    upgrade_CloseDevice(ctx);

    RunEvents recorder({}, device);
    RunUpgrade(L"sim:", file.WidePath(), recorder);
    EXPECT_EQ(recorder.Final(), UPGRADE_MSG_FILE_ERROR);
    EXPECT_TRUE(recorder.Progress().empty());
    EXPECT_TRUE(Requests(*device, BOOT_REQ_ERASE).empty());
    EXPECT_TRUE(device->Log().empty()) << "refused before the device was opened";
    EXPECT_EQ(device->ReadFlash(area, 0x10000, 4096), previous);
  }
}

TEST_F(RunEnding, BlockSizeZeroForALaterSectionErasesNothingAtAll) {
  PackageLayout package;
  package.sections = {PatternSection(0x10000, 1, 4096), PatternSection(0x20000, 2, 4096, 2)};
  const auto device = sim::FindDevice(L"sim:block2=0");
  RunEvents recorder;
  RunUpgrade(L"sim:block2=0", package, recorder);
  // The event is a write error although no write was sent.
  EXPECT_EQ(recorder.Final(), UPGRADE_MSG_WRITE_ERROR);
  EXPECT_TRUE(Requests(*device, BOOT_REQ_ERASE).empty());
  EXPECT_TRUE(Requests(*device, BOOT_REQ_WRITE).empty());
  EXPECT_TRUE(recorder.Progress().empty());
}

// The package rewritten in place while the run flashes it (its header untouched): the run
// must flash one consistent package or fail, never report OK for a mix of two.
TEST_F(RunEnding, DataRewrittenDuringTheRunNeverEndsInOk) {
  PackageLayout package;
  package.sections = {PatternSection(0x10000, 1, 4096), PatternSection(0x20000, 1, 4096, 2)};
  const ScratchFile file(EncodePackage(package));
  const auto device = sim::FindDevice(L"sim:");
  const std::vector<std::uint8_t> replacement = PatternBytes(4096, 77);
  // 16 + 2 * 32 + 4096 = 4176, the start of the second section's data. Only data changes, so both
  // headers still match what was checked before the run.
  const long secondData = PACKAGE_HEADER_SIZE + 2 * SECTION_HEADER_SIZE + 4096;

  RunEvents recorder;
  bool tried = false;
  bool rewritten = false;
  recorder.onProgress = [&](std::int32_t) {
    // One attempt at the first progress event, while the second section is still to be flashed.
    if (tried) return;
    tried = true;
    // The mode r+b keeps the file's length and its other bytes; opening with w would empty it.
    std::FILE* out = std::fopen(file.Path().string().c_str(), "r+b");
    if (out == nullptr) return;
    rewritten = std::fseek(out, secondData, SEEK_SET) == 0 &&
                std::fwrite(replacement.data(), 1, replacement.size(), out) == replacement.size();
    // The close comes first in the expression so that it is done even after a failed write.
    // Buffered data may fail to reach the file only at this point, so its result counts too.
    rewritten = (std::fclose(out) == 0) && rewritten;
  };
  RunUpgrade(L"sim:", file.WidePath(), recorder);
#if defined(_WIN32)
  EXPECT_FALSE(rewritten) << "the run holds the package shared for reading only";
#endif
  // The outcome depends on whether the system let the file be changed. If it did, the run must
  // notice and end with a file error. If not, it must end with OK and the original data in the
  // flash.
  if (rewritten) {
    EXPECT_EQ(recorder.Final(), UPGRADE_MSG_FILE_ERROR);
  } else {
    EXPECT_EQ(recorder.Final(), UPGRADE_MSG_OK);
    EXPECT_EQ(device->ReadFlash(1, 0x20000, 4096), package.sections[1].data);
  }
  EXPECT_EQ(recorder.FinalCount(), 1);
  EXPECT_FALSE(recorder.Snapshot().packageOpen);
}

}  // namespace
}  // namespace velora::test
