// A simulated device's life: one device per path, image files, the request log, unplugging.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

#if !defined(_WIN32)
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "SimTestSupport.h"
#include "sim/SimFlash.h"
#include "sim/SimReport.h"
#include "tests/support/files/Files.h"

namespace velora::sim::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::vector<std::string> ReadLines(const std::filesystem::path& path) {
  return velora::test::Lines(velora::test::ReadText(path));
}

// Takes the problems the simulator reports instead of stderr, for the length of a test.
class ProblemCollector {
 public:
  // The sink captures `this`, so the collector must stay alive while it is installed. The lock
  // allows a report to arrive on another thread while messages are read.
  ProblemCollector() {
    SetProblemSink([this](const std::string& message) {
      std::lock_guard guard(m_lock);
      m_messages.push_back(message);
    });
  }
  // Removes the sink before the members it writes to are destroyed.
  ~ProblemCollector() { SetProblemSink({}); }
  std::vector<std::string> Messages() const {
    std::lock_guard guard(m_lock);
    return m_messages;
  }

 private:
  mutable std::mutex m_lock;
  std::vector<std::string> m_messages;
};

using SimIdentity = SimTest;

// Flash and last status belong to the device, not to the interface, so both must still be there
// after the first port is closed and a second one opened.
TEST_F(SimIdentity, SamePathIsSameDeviceAndFlashSurvivesReopen) {
  const std::wstring path = L"sim:product=5";
  {
    SimPort first(path);
    ASSERT_TRUE(first.IsOpen());
    EXPECT_EQ(FindDevice(path)->OpenInterfaces(), 1);
    ASSERT_EQ(first.Write(1, 0x100, {0x11}).error, 0u);
    EXPECT_EQ(FindDevice(path)->ReadFlash(1, 0x100, 1), Bytes{0x11});
  }
  EXPECT_EQ(FindDevice(path)->OpenInterfaces(), 0);
  SimPort again(path);
  ASSERT_TRUE(again.IsOpen());
  EXPECT_EQ(again.Status(), 0);  // the status of the first interface's write
  EXPECT_EQ(FindDevice(path)->ReadFlash(1, 0x100, 1), Bytes{0x11});
  // Compares pointers: two lookups of one path must return the same object, not equal copies.
  EXPECT_EQ(FindDevice(path), FindDevice(path));
}

// The path text itself identifies the device. 5 and 0x5 are the same number, yet the zero written
// through one path must not show through the other, which still reads as erased.
TEST_F(SimIdentity, DifferentPathsAreDifferentDevices) {
  FindDevice(L"sim:product=5")->WriteFlash(1, 0, {0});
  EXPECT_EQ(FindDevice(L"sim:product=0x5")->ReadFlash(1, 0, 1), Bytes{0xFF});
  EXPECT_NE(FindDevice(L"sim:product=5"), FindDevice(L"sim:product=0x5"));
}

// This path names no image file, so the flash lives only in memory and a new lookup finds it
// erased.
TEST_F(SimIdentity, ForgettingStartsAfresh) {
  FindDevice(L"sim:")->WriteFlash(1, 0, {0});
  ForgetAllDevices();
  EXPECT_EQ(FindDevice(L"sim:")->ReadFlash(1, 0, 1), Bytes{0xFF});
}

using SimImages = SimFileTest;

// Starts with a four-byte first image and no second one. Erasing byte 1 and writing 0x99 at 9 must
// leave ten bytes, with 0xFF at 1 and at 4 to 8. Writing 0x22 at 2 creates the second file as FF
// FF 22.
TEST_F(SimImages, LoadedOnFirstUseAndWrittenBackOnClose) {
  const Bytes original = {0x10, 0x20, 0x30, 0x40};
  velora::test::WriteBytes(m_dir / "one.img", original);
  const std::wstring path =
      L"sim:image1=" + WidePath(L"one.img") + L",image2=" + WidePath(L"two.img");
  {
    SimPort port(path);
    ASSERT_TRUE(port.IsOpen());
    const std::shared_ptr<SimDevice> device = FindDevice(path);
    EXPECT_EQ(device->ReadFlash(1, 0, 6), (Bytes{0x10, 0x20, 0x30, 0x40, 0xFF, 0xFF}));
    ASSERT_EQ(port.Erase(1, 1, 1).error, 0u);
    ASSERT_EQ(port.Write(1, 9, {0x99}).error, 0u);
    ASSERT_EQ(port.Write(2, 2, {0x22}).error, 0u);
  }
  // The port was closed at the end of the block, and that close is what saves the images.
  EXPECT_EQ(velora::test::ReadBytes(m_dir / "one.img"),
            (Bytes{0x10, 0xFF, 0x30, 0x40, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x99}));
  EXPECT_EQ(velora::test::ReadBytes(m_dir / "two.img"), (Bytes{0xFF, 0xFF, 0x22}));
}

// Three sessions on one eight-byte file of zeros. An erase beyond the end must not lengthen it, an
// erase of bytes 0 and 1 must be stored as 0xFF, and a write at 0xFFFFF must make it 0xFFFFF + 1 =
// 0x100000 bytes long.
TEST_F(SimImages, FileGrowsOnlyToTheHighestStoredByte) {
  velora::test::WriteBytes(m_dir / "one.img", Bytes(8, 0x00));
  const std::wstring path = L"sim:image1=" + WidePath(L"one.img");
  {
    SimPort port(path);
    ASSERT_EQ(port.Erase(1, 0x4000, 4096).error, 0u);  // erased bytes past the end read 0xFF anyway
  }
  EXPECT_EQ(velora::test::ReadBytes(m_dir / "one.img"), Bytes(8, 0x00));
  {
    SimPort port(path);
    ASSERT_EQ(port.Erase(1, 0, 2).error, 0u);
  }
  EXPECT_EQ(velora::test::ReadBytes(m_dir / "one.img"), (Bytes{0xFF, 0xFF, 0, 0, 0, 0, 0, 0}));
  {
    SimPort port(path);
    ASSERT_EQ(port.Write(1, 0xFFFFF, {0x01}).error, 0u);
  }
  EXPECT_EQ(std::filesystem::file_size(m_dir / "one.img"), 0x100000u);
}

TEST_F(SimImages, OnlyErasedIntoANewImageSavesAnEmptyFile) {
  // Erased bytes read as 0xFF beyond the file's end, so nothing needs storing: the image is
  // saved with no bytes at all (an empty buffer, which the save must not touch).
  const std::wstring path = L"sim:image1=" + WidePath(L"new.img");
  {
    SimPort port(path);
    ASSERT_EQ(port.Erase(1, 0, 4096).error, 0u);
  }
  ASSERT_TRUE(std::filesystem::exists(m_dir / "new.img"));
  EXPECT_EQ(std::filesystem::file_size(m_dir / "new.img"), 0u);
}

// The session only reads the product information, which leaves the flash unchanged, so closing
// must not create the file.
TEST_F(SimImages, NothingWrittenWhenNothingChanged) {
  const std::wstring path = L"sim:image1=" + WidePath(L"absent.img");
  {
    SimPort port(path);
    EXPECT_EQ(port.In(2, 20).error, 0u);
  }
  EXPECT_FALSE(std::filesystem::exists(m_dir / "absent.img"));
}

TEST_F(SimImages, FlashSurvivesInTheFileAcrossForgetting) {
  const std::wstring path = L"sim:image2=" + WidePath(L"keep.img");
  {
    SimPort port(path);
    ASSERT_EQ(port.Write(2, 4, {0xAB}).error, 0u);
  }
  // Drops the device object, so the byte read next can only come from the saved file.
  ForgetAllDevices();
  EXPECT_EQ(FindDevice(path)->ReadFlash(2, 4, 1), Bytes{0xAB});
}

// The port has no inner block here and is still open when the devices are forgotten, so the save
// can't come from its close. The port then closes at the end of the test, after its device has
// been forgotten.
TEST_F(SimImages, ForgettingWritesBackDevicesStillOpen) {
  const std::wstring path = L"sim:image1=" + WidePath(L"open.img");
  SimPort port(path);
  ASSERT_EQ(port.Write(1, 0, {0x01}).error, 0u);
  ForgetAllDevices();
  EXPECT_EQ(velora::test::ReadBytes(m_dir / "open.img"), Bytes{0x01});
}

TEST_F(SimImages, NonAsciiFileNames) {
  const std::wstring wide = L"flash-\u00e9\u4e2d.img";
  // The file is created through a UTF-8 path and opened by the simulator through a wide one; both
  // spellings must reach the same file.
  const std::filesystem::path narrow = m_dir / std::filesystem::path(u8"flash-\u00e9\u4e2d.img");
  velora::test::WriteBytes(narrow, {0x42});
  const std::wstring path =
      L"sim:image1=" + WidePath(wide) + L",log=" + WidePath(L"log-\u00fc.txt");
  {
    SimPort port(path);
    ASSERT_TRUE(port.IsOpen());
    EXPECT_EQ(FindDevice(path)->ReadFlash(1, 0, 1), Bytes{0x42});
    ASSERT_EQ(port.Write(1, 1, {0x43}).error, 0u);
  }
  EXPECT_EQ(velora::test::ReadBytes(narrow), (Bytes{0x42, 0x43}));
  // The write is the only control request of the session; ReadFlash looks at the flash directly
  // and adds no line.
  EXPECT_EQ(ReadLines(m_dir / std::filesystem::path(u8"log-\u00fc.txt")).size(), 1u);
}

TEST_F(SimImages, UnreadableOrOversizedImageDoesNotOpen) {
  std::filesystem::create_directories(m_dir / "adir");
  std::uint32_t error = 0;
  // The directory exists but can't be read as an image, so the open fails with an error code
  // instead of starting with erased flash.
  EXPECT_EQ(OpenInterface(L"sim:image1=" + WidePath(L"adir"), &error), nullptr);
  EXPECT_EQ(error, SIM_ERROR_INVALID_NAME);

  std::ofstream(m_dir / "big.img").put('x');
  // Extends the one-byte file to one byte more than an area holds, without writing that much data.
  std::filesystem::resize_file(m_dir / "big.img", SIM_FLASH_SIZE + 1);
  EXPECT_EQ(FindDevice(L"sim:image2=" + WidePath(L"big.img")), nullptr);

  // The same path is looked up again, so this also shows that the earlier refusal isn't
  // remembered.
  std::filesystem::resize_file(m_dir / "big.img", SIM_FLASH_SIZE);  // exactly one area fits
  EXPECT_NE(FindDevice(L"sim:image2=" + WidePath(L"big.img")), nullptr);
}

// A device whose flash could not be kept refuses to open and says why, instead of taking a
// whole upgrade and then losing it silently.
TEST_F(SimImages, ImageThatCannotBeSavedRefusesToOpenNamingTheFile) {
  velora::test::WriteBytes(m_dir / "plain.txt", {0x01});
  const std::wstring cases[] = {
      WidePath(L"missing-folder/one.img"),  // the folder does not exist
      WidePath(L"plain.txt/one.img"),       // the "folder" is a file
  };
  for (const std::wstring& image : cases) {
    SCOPED_TRACE(std::filesystem::path(image).string());
    // A new collector for each case, so that exactly one message is expected each time.
    ProblemCollector problems;
    std::uint32_t error = 0;
    EXPECT_EQ(OpenInterface(L"sim:image1=" + image, &error), nullptr);
    EXPECT_EQ(error, SIM_ERROR_INVALID_NAME);
    const std::vector<std::string> messages = problems.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(std::filesystem::path(image).string()), std::string::npos)
        << messages[0];
    EXPECT_NE(messages[0].find("cannot be written"), std::string::npos) << messages[0];
  }
}

// The folder exists when the port opens, so the check at opening passes and the failure can appear
// only at the save. The collector is declared outside the block because the report comes while the
// port is being closed.
TEST_F(SimImages, SaveFailureAtCloseIsReportedNotSwallowed) {
  std::filesystem::create_directories(m_dir / "sub");
  const std::wstring image = WidePath(L"sub/one.img");
  ProblemCollector problems;
  {
    SimPort port(L"sim:image1=" + image);
    ASSERT_TRUE(port.IsOpen());
    ASSERT_EQ(port.Write(1, 0, {0x01}).error, 0u);
    std::filesystem::remove_all(m_dir / "sub");  // the folder goes away during the session
  }
  const std::vector<std::string> messages = problems.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find(std::filesystem::path(image).string()), std::string::npos)
      << messages[0];
  EXPECT_NE(messages[0].find("was not saved"), std::string::npos) << messages[0];
}

#if !defined(_WIN32)
// A device node is not read at all (/dev/zero would never end), a FIFO not waited on.
TEST_F(SimImages, OnlyRegularFilesAreReadAsImages) {
  // Opening a FIFO for reading normally blocks until a writer comes, so a simulator that tried it
  // would hang here instead of failing.
  ASSERT_EQ(::mkfifo((m_dir / "fifo").c_str(), 0600), 0);
  for (const std::wstring& image : {std::wstring(L"/dev/zero"), WidePath(L"fifo")}) {
    SCOPED_TRACE(std::filesystem::path(image).string());
    ProblemCollector problems;
    EXPECT_EQ(FindDevice(L"sim:image1=" + image), nullptr);
    ASSERT_EQ(problems.Messages().size(), 1u);
    EXPECT_NE(problems.Messages()[0].find("is not a regular file"), std::string::npos);
  }
}

// The process saving an image is killed at a random moment, as a SIGTERM at the end of a
// flash would: the file holds the old image or the new one, never a part.
TEST_F(SimImages, KilledWhileSavingLeavesTheOldOrTheNewImage) {
  const std::filesystem::path file = m_dir / "big.img";
  // Each saved image consists of one repeated byte value, so a mix of two saves shows up as two
  // different values.
  const Bytes oldImage(SIM_FLASH_SIZE, 0xA5);
  velora::test::WriteBytes(file, oldImage);
  const std::wstring path = L"sim:image1=" + WidePath(L"big.img");
  // The fixed seed repeats the same sequence of delays in each run; where in a save the kill lands
  // still depends on timing.
  std::mt19937 random(12345);
  for (int trial = 0; trial < 8; ++trial) {
    SCOPED_TRACE(trial);
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    // The child loops until it is killed, so it never returns into the test framework. The parent
    // never looks up this path, so the device is created in the child and loads whatever image the
    // previous trial left.
    if (child == 0) {
      const std::shared_ptr<SimDevice> device = FindDevice(path);
      for (std::uint8_t fill = 0;; ++fill) {
        // `fill` wraps from 255 to 0, so the loop has no end. 0xA5 is replaced by 0x5A, so a file
        // full of 0xA5 can only be the image written before the trials.
        device->WriteFlash(1, 0, Bytes(SIM_FLASH_SIZE, fill == 0xA5 ? 0x5A : fill));
        device->SaveImages();
      }
    }
    std::this_thread::sleep_for(
        std::chrono::milliseconds(std::uniform_int_distribution<int>(5, 150)(random)));
    ::kill(child, SIGKILL);
    // The child is reaped before the file is read, so it can't be writing any more. SIGKILL can't
    // be caught, so no handler gets to finish the save.
    int status = 0;
    ::waitpid(child, &status, 0);
    const Bytes bytes = velora::test::ReadBytes(file);
    ASSERT_EQ(bytes.size(), SIM_FLASH_SIZE) << "the image was cut short";
    // If all bytes equal the first one, the file holds a single image.
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), bytes[0]),
              static_cast<std::ptrdiff_t>(bytes.size()))
        << "the image mixes two saves";
  }
}
#endif

using SimLog = SimFileTest;

// Six control requests reach the device and must give six lines, in order, including the two that
// fail. The memory record must agree with the file.
TEST_F(SimLog, OneLinePerRequestThatReachesTheDevice) {
  const std::wstring path = L"sim:log=" + WidePath(L"requests.log");
  {
    SimPort port(path);
    port.Raw(IOCTL_GET_DEVICE_DESCRIPTOR, {}, 18);     // descriptors are not control requests
    port.Raw(IOCTL_CONTROL_REQUEST, Bytes(19, 0), 0);  // refused by the driver: never reaches it
    ASSERT_EQ(port.Out(5, 0x0101, 0xF000, {0x64, 0, 0, 0}).error, 0u);
    ASSERT_EQ(port.In(1, 1).error, 0u);
    ASSERT_EQ(port.Out(6, 0, 0,
                       {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb,
                        0xcc, 0xdd, 0xee, 0xff})
                  .error,
              0u);
    ASSERT_EQ(port.In(2, 20).error, 0u);
    // A request the device refuses has still reached it, so it is logged, with "-" in place of
    // data.
    ASSERT_EQ(port.In(7, 3).error, SIM_ERROR_GEN_FAILURE);
    ASSERT_EQ(port.Out(8, 0xABCD, 0x0012, {}).error, SIM_ERROR_GEN_FAILURE);
  }
  const std::vector<std::string> lines = ReadLines(m_dir / "requests.log");
  // The fields are direction, request, value and index as four hex digits each, length in decimal,
  // and data in hex. The sixteen-byte request therefore shows 16, not 10.
  const std::vector<std::string> expected = {
      "OUT 5 0101 f000 4 64000000",
      "IN 1 0000 0000 1 00",
      "OUT 6 0000 0000 16 00112233445566778899aabbccddeeff",
      "IN 2 0000 0000 20 1100bbaa00010000040000000001000004000000",
      "IN 7 0000 0000 3 -",
      "OUT 8 abcd 0012 0 -",
  };
  EXPECT_EQ(lines, expected);

  const std::vector<ControlRecord> log = FindDevice(path)->Log();
  ASSERT_EQ(log.size(), expected.size());
  EXPECT_FALSE(log[0].deviceToHost);
  EXPECT_EQ(log[0].request, 5);
  EXPECT_EQ(log[0].value, 0x0101);
  EXPECT_EQ(log[0].index, 0xF000);
  EXPECT_EQ(log[0].length, 4u);
  EXPECT_EQ(log[0].data, (Bytes{0x64, 0, 0, 0}));
  EXPECT_TRUE(log[1].deviceToHost);
  EXPECT_EQ(log[1].data, Bytes{0x00});
  // Entry 4 is the failed read: three bytes were asked for, but none came back.
  EXPECT_TRUE(log[4].data.empty());
}

TEST_F(SimLog, LinesAreAppended) {
  std::ofstream(m_dir / "requests.log", std::ios::binary) << "earlier\n";
  const std::wstring path = L"sim:log=" + WidePath(L"requests.log");
  SimPort port(path);
  port.In(1, 1);
  // The port is still open, so the line must reach the file with the request, not at the close.
  // The text that was there before stays first.
  EXPECT_EQ(ReadLines(m_dir / "requests.log"),
            (std::vector<std::string>{"earlier", "IN 1 0000 0000 1 00"}));
}

TEST_F(SimLog, ClearLogEmptiesTheMemoryRecordOnly) {
  const std::wstring path = L"sim:log=" + WidePath(L"requests.log");
  SimPort port(path);
  port.In(1, 1);
  FindDevice(path)->ClearLog();
  EXPECT_TRUE(FindDevice(path)->Log().empty());
  port.In(1, 1);
  EXPECT_EQ(FindDevice(path)->Log().size(), 1u);
  // Two requests were sent in all: the file has both, while memory has only the one after the
  // clearing.
  EXPECT_EQ(ReadLines(m_dir / "requests.log").size(), 2u);
}

// An image that can't be saved prevents the open, but a log that can't be written does not. Two
// requests are sent to show that the second adds no further message.
TEST_F(SimLog, UnwritableLogIsToldOnceAndTheDeviceStillWorks) {
  const std::wstring log = WidePath(L"missing-folder/requests.log");
  ProblemCollector problems;
  SimPort port(L"sim:log=" + log);
  ASSERT_TRUE(port.IsOpen());
  EXPECT_EQ(port.In(1, 1).error, 0u);
  EXPECT_EQ(port.In(1, 1).error, 0u);
  const std::vector<std::string> messages = problems.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find(std::filesystem::path(log).string()), std::string::npos)
      << messages[0];
}

// A device that lives long (the demo upgrading again and again) keeps a bounded record.
TEST_F(SimLog, MemoryRecordKeepsTheLatestRequestsWithinItsBound) {
  SimPort port(L"sim:block1=64");
  const Bytes block(65536, 0x00);
  // Sixteen blocks more than fit, about 1 MiB over the bound, so the record has to drop old
  // entries.
  const std::size_t writes = SIM_LOG_MAX_DATA_BYTES / block.size() + 16;
  for (std::size_t i = 0; i < writes; ++i) {
    // The remainder keeps the address below 200 * 65536 = 13107200 however many writes the bound
    // calls for.
    ASSERT_EQ(port.Write(1, static_cast<std::uint32_t>((i % 200) * block.size()), block).error, 0u);
  }
  ASSERT_EQ(port.In(2, 20).error, 0u);
  const std::vector<ControlRecord> log = FindDevice(L"sim:block1=64")->Log();
  std::size_t bytes = 0;
  for (const ControlRecord& record : log) bytes += record.data.size();
  EXPECT_LE(bytes, SIM_LOG_MAX_DATA_BYTES);
  // With the final read, writes + 1 requests were made, so a smaller record proves that entries
  // were dropped.
  EXPECT_LT(log.size(), writes);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().request, 2);  // the latest request is kept
}

// A program that never reads the memory record turns it off; the log= file still gets every
// request.
TEST_F(SimLog, MemoryRecordCanBeTurnedOffWhileTheFileKeepsEveryRequest) {
  const std::wstring log = WidePath(L"off.log");
  SimPort port(L"sim:log=" + log);
  // The switch takes no device and so applies beyond this one. The result is stored and checked
  // only after the switch is back on, because a failing ASSERT leaves the test at once and would
  // leave recording off for later tests.
  KeepRequestsInMemory(false);
  const auto first = port.In(1, 1).error;
  KeepRequestsInMemory(true);
  ASSERT_EQ(first, 0u);
  ASSERT_EQ(port.In(2, 20).error, 0u);
  const std::vector<ControlRecord> kept = FindDevice(L"sim:log=" + log)->Log();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].request, 2);
  EXPECT_EQ(ReadLines(m_dir / "off.log").size(), 2u);
}

using SimUnplug = SimTest;

// With a limit of 2, the status read and the stalled request use up the allowance and the third
// request finds the device gone. The refused one isn't logged, so the record has two entries.
TEST_F(SimUnplug, GoneAfterNRequests) {
  const std::wstring path = L"sim:unplug=2";
  SimPort port(path);
  ASSERT_TRUE(port.IsOpen());
  EXPECT_EQ(port.Raw(IOCTL_GET_DEVICE_DESCRIPTOR, {}, 18).error, 0u);  // not counted
  EXPECT_EQ(port.In(1, 1).error, 0u);
  EXPECT_EQ(port.In(7, 1).error, SIM_ERROR_GEN_FAILURE);  // a stalled request counts too
  EXPECT_EQ(port.In(1, 1).error, SIM_ERROR_DEVICE_NOT_CONNECTED);
  EXPECT_EQ(port.Raw(IOCTL_GET_DEVICE_DESCRIPTOR, {}, 18).error, SIM_ERROR_DEVICE_NOT_CONNECTED);
  EXPECT_FALSE(FindDevice(path)->IsPlugged());
  EXPECT_EQ(FindDevice(path)->Log().size(), 2u);

  // The first port is still open, yet the error is "not found" and not "busy": an unplugged device
  // is no longer there to be held.
  SimPort again(path);
  EXPECT_FALSE(again.IsOpen());
  EXPECT_EQ(again.OpenError(), SIM_ERROR_FILE_NOT_FOUND);
}

// The open itself must fail here, not just the first request after it.
TEST_F(SimUnplug, ZeroMeansGoneFromTheStart) {
  SimPort port(L"sim:unplug=0");
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(port.OpenError(), SIM_ERROR_FILE_NOT_FOUND);
}

// Plugging the device in again restores the device, not the interfaces opened before the unplug.
// The old port must fail both while the device is away and after a new port works beside it.
TEST_F(SimUnplug, ReplugMakesItOpenableButOldInterfacesStayDead) {
  const std::wstring path = L"sim:";
  SimPort old(path);
  const std::shared_ptr<SimDevice> device = FindDevice(path);
  device->WriteFlash(1, 0, {0x01});
  device->SetPlugged(false);
  EXPECT_EQ(old.In(1, 1).error, SIM_ERROR_DEVICE_NOT_CONNECTED);
  // The temporary port is gone at the end of this statement, so it can't hold the device when
  // `fresh` opens.
  EXPECT_FALSE(SimPort(path).IsOpen());

  device->SetPlugged(true);
  SimPort fresh(path);
  ASSERT_TRUE(fresh.IsOpen());
  EXPECT_EQ(fresh.In(1, 1).error, 0u);
  EXPECT_EQ(old.In(1, 1).error, SIM_ERROR_DEVICE_NOT_CONNECTED);
  EXPECT_EQ(device->ReadFlash(1, 0, 1), Bytes{0x01});  // the flash outlives the unplug
}

// The driver opens a device for one program at a time (the interface is opened without
// sharing); a simulated device is held the same way by its one open interface.
using SimExclusiveOpen = SimTest;

TEST_F(SimExclusiveOpen, SecondOpenFailsAsInUseUntilTheFirstCloses) {
  SimPort first(L"sim:");
  ASSERT_TRUE(first.IsOpen());
  SimPort second(L"sim:");
  EXPECT_FALSE(second.IsOpen());
  EXPECT_EQ(second.OpenError(), SIM_ERROR_BUSY);
  // The refused open must not be counted, or closing the first port would not free the device.
  EXPECT_EQ(FindDevice(L"sim:")->OpenInterfaces(), 1);
  EXPECT_TRUE(SimPort(L"sim:product=7").IsOpen());  // another path, another device

  first.Close();
  // `second` is still in scope here; a port that failed to open must not stand in the way.
  SimPort third(L"sim:");
  ASSERT_TRUE(third.IsOpen());
  EXPECT_EQ(third.In(1, 1).error, 0u);
}

// `fresh` can open although `old` was not closed, because the unplug ended the old interface's
// hold. Closing `old` later must not release the hold that now belongs to `fresh`; only closing
// `fresh` does.
TEST_F(SimExclusiveOpen, AnInterfaceFromBeforeAnUnplugHoldsNothing) {
  const std::wstring path = L"sim:";
  SimPort old(path);
  const std::shared_ptr<SimDevice> device = FindDevice(path);
  device->SetPlugged(false);
  device->SetPlugged(true);
  SimPort fresh(path);
  ASSERT_TRUE(fresh.IsOpen());
  EXPECT_EQ(SimPort(path).OpenError(), SIM_ERROR_BUSY);
  old.Close();  // the dead interface going frees nothing
  EXPECT_EQ(SimPort(path).OpenError(), SIM_ERROR_BUSY);
  fresh.Close();
  EXPECT_TRUE(SimPort(path).IsOpen());
}

}  // namespace
}  // namespace velora::sim::test
