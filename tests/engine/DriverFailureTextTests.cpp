// The words of a failed driver call: one clause per fault, with the advice a user can act on,
// and the run's reasons built from that clause rather than a second wording.
#include <gtest/gtest.h>

#include <string>

#include "engine/DriverFailureText.h"
#include "engine/RunOutcomeText.h"
#include "engine/boot/BootCommands.h"

namespace velora {
namespace {

using Stage = DriverFailure::Stage;

// An erase of address 0x023410: bits 16-23 in wValue's low byte, bits 0-15 in wIndex.
const TransferRequest ERASE{URB_FUNCTION_CLASS_INTERFACE,
                            0,
                            TRANSFER_HOST_TO_DEVICE,
                            BOOT_REQ_ERASE,
                            0,
                            0x0102,
                            0x3410,
                            0,
                            4};

// A match at position 0 is still a match, so the result is compared with npos and not used as a
// truth value.
bool Has(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

TEST(FaultText, OpenFailuresCarryThePlatformsAdvice) {
  const std::string denied =
      FaultText(DriverFailure{Stage::Open, L"usb:1-2:0", DRIVER_ERROR_ACCESS_DENIED});
  const std::string badPath =
      FaultText(DriverFailure{Stage::Open, L"usb:x", DRIVER_ERROR_INVALID_PARAMETER});
#if defined(_WIN32)
  // The advice is chosen per platform at compile time, so a build checks only its own branch. On
  // Windows the Linux permission advice must also be absent.
  EXPECT_FALSE(Has(denied, "udev")) << denied;
  EXPECT_TRUE(Has(denied, "another program")) << denied;
  EXPECT_TRUE(Has(denied, "DFU driver")) << denied;
  EXPECT_TRUE(Has(badPath, "velora-cli list")) << badPath;
#else
  // The parts are searched one by one, so the order and wording between them may change, and a
  // failure prints the part that is missing.
  for (const char* part : {"no permission", "70-velora.rules", "udevadm", "plugdev", "root"}) {
    EXPECT_TRUE(Has(denied, part)) << part << ": " << denied;
  }
  EXPECT_TRUE(Has(badPath, "usb:<bus>-<port>")) << badPath;
#endif
  // Both platforms share this clause; only the advice on how to write a path differs.
  EXPECT_TRUE(Has(badPath, "the path names no device")) << badPath;
}

// Missing at the open is the same failure in the same words, whichever code the driver gives;
// gone afterwards is a removal.
TEST(FaultText, ADeviceMissingAtTheOpenIsWordedOnce) {
  const std::string absent =
      FaultText(DriverFailure{Stage::Open, L"usb:1-9:0", DRIVER_ERROR_FILE_NOT_FOUND});
  EXPECT_EQ(FaultText(DriverFailure{Stage::Open, L"usb:1-9:0", DRIVER_ERROR_DEVICE_NOT_CONNECTED}),
            absent);
  // Searching backwards from position 0 can match only at the start, so this pins the opening
  // words and leaves the rest of the clause free.
  EXPECT_EQ(absent.rfind("no device is there", 0), 0u) << absent;
  // The same error code gives another clause here: the stage decides between a device that was
  // never there and one that was removed.
  EXPECT_EQ(FaultText(DriverFailure{Stage::Request, L"usb:1-9:0", DRIVER_ERROR_DEVICE_NOT_CONNECTED,
                                    ERASE}),
            "the device was unplugged");
}

TEST(FaultText, RequestsThePlatformRefusesSayWhy) {
  // The 0x10 expected below is the low byte of ERASE's wIndex, 0x3410. Changing that index to a
  // multiple of 256 would leave no offending bits for the text to quote.
  const std::string rule = FaultText(
      DriverFailure{Stage::Request, L"usb:1-2:0", DRIVER_ERROR_INDEX_NOT_INTERFACE, ERASE});
  for (const char* part : {"wIndex", "address bits 0-7, here 0x10", "multiples of 256"}) {
    EXPECT_TRUE(Has(rule, part)) << part << ": " << rule;
  }
  // A copy keeps ERASE intact for the other tests. The length of 8192 is what the clause must
  // quote, next to the limit of 4096.
  TransferRequest write = ERASE;
  write.request = BOOT_REQ_WRITE;
  write.length = 8192;
  const std::string tooLarge = FaultText(
      DriverFailure{Stage::Request, L"usb:1-2:0", DRIVER_ERROR_TRANSFER_TOO_LARGE, write});
  EXPECT_TRUE(Has(tooLarge, "8192 bytes are more than the 4096 bytes libusb carries")) << tooLarge;
}

// Each fault but Other has words of its own; Other names the driver's error.
TEST(FaultText, EachFaultHasItsOwnWords) {
  // The closing 0 stands for a call without a driver error. It still counts as a failure because
  // only 1 of 4 bytes went through, as the last two fields of each failure below say.
  const std::uint32_t errors[] = {DRIVER_ERROR_GEN_FAILURE,
                                  DRIVER_ERROR_TIMEOUT,
                                  DRIVER_ERROR_FILE_NOT_FOUND,
                                  DRIVER_ERROR_ACCESS_DENIED,
                                  DRIVER_ERROR_BUSY,
                                  DRIVER_ERROR_INDEX_NOT_INTERFACE,
                                  DRIVER_ERROR_TRANSFER_TOO_LARGE,
                                  DRIVER_ERROR_DEVICE_NOT_CONNECTED,
                                  0};
  // Nine errors at two stages give 18 cases, so a fault that is worded at one stage only is caught
  // as well.
  for (const Stage stage : {Stage::Open, Stage::Request}) {
    for (const std::uint32_t error : errors) {
      const DriverFailure failure{stage, L"usb:1-2:0", error, ERASE, 4, 1};
      const std::string text = FaultText(failure);
      SCOPED_TRACE(text);
      // The first check covers the classification, the second the wording: a clause equal to the
      // bare error name would mean the fallback was used. Clauses are not compared with one
      // another.
      EXPECT_NE(FaultOf(failure), TransportFault::Other);
      EXPECT_NE(text, DriverErrorName(error));
    }
  }
  // This error is left out of the list above because it has no clause of its own, so the text is
  // exactly the driver's error name.
  EXPECT_EQ(FaultText(DriverFailure{Stage::Request, L"usb:1-2:0", DRIVER_ERROR_IO_DEVICE, ERASE}),
            DriverErrorName(DRIVER_ERROR_IO_DEVICE));
  EXPECT_EQ(FaultText(DriverFailure{Stage::Request, L"usb:1-2:0", 0, ERASE, 4, 1}),
            "the device took 1 of 4 bytes");
}

// The run's reason for a request the platform refuses is the fault's own clause, not a
// second wording of the same rule.
TEST(FaultText, TheRunsReasonsQuoteTheFaultsWords) {
  const DriverFailure refused{Stage::Request, L"usb:1-2:0", DRIVER_ERROR_INDEX_NOT_INTERFACE,
                              ERASE};
  RunOutcome capability;
  capability.finalEvent = UPGRADE_MSG_ERASE_ERROR;
  capability.stage = RunStage::Capability;
  capability.capabilityProblem = CapabilityProblem::RefusedByPlatform;
  capability.section = 1;
  capability.address = 0x023410;
  capability.failure = refused;
  // Only the frame around the clause is spelled out, so rewording the fault does not break this
  // test. The address 0x023410 is printed padded to eight hex digits, 0x00023410.
  EXPECT_EQ(RunReason(capability, "usb:1-2:0"),
            "the erase request at 0x00023410 (section 1) cannot be sent: " + FaultText(refused) +
                "; nothing was erased");

  const DriverFailure absent{Stage::Open, L"usb:1-9:0", DRIVER_ERROR_DEVICE_NOT_CONNECTED};
  RunOutcome open;
  open.finalEvent = UPGRADE_MSG_DEVICE_ERROR;
  open.stage = RunStage::Open;
  open.failure = absent;
  EXPECT_EQ(RunReason(open, "usb:1-9:0"),
            "the device usb:1-9:0 could not be opened: " + FaultText(absent));
}

TEST(DescribeDriverFailure, NamesTheRequestItsFieldsAndTheError) {
  // Each number comes from ERASE: value 0x0102, index 0x3410 and length 4, with "out" for the
  // host-to-device direction.
  const std::string line = DescribeDriverFailure(
      DriverFailure{Stage::Request, L"usb:1-2:0", DRIVER_ERROR_TIMEOUT, ERASE});
  EXPECT_EQ(line,
            "usb:1-2:0: erase request 0x05 (value 0x0102, index 0x3410, 4 bytes out) failed: "
            "timed out");
  // An open has no request to describe, so the error follows directly. It is the short "no such
  // device", not the "no device is there" that FaultText gives for the same failure.
  EXPECT_EQ(
      DescribeDriverFailure(DriverFailure{Stage::Open, L"usb:1-9:0", DRIVER_ERROR_FILE_NOT_FOUND}),
      "usb:1-9:0: open failed: no such device");
}

}  // namespace
}  // namespace velora
