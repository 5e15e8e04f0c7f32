/*
 * Puts the outcome of a run into one English sentence for the user. RunReason picks the wording by
 * the stage the run stopped in and hands the package and capability stages to helpers of their
 * own; FaultText words the driver failure that several stages append. Besides the cause, many
 * sentences say what state the device is left in, so a changed order of the run's steps must be
 * matched here. Much of the outcome is optional, and each such field is tested before it is read.
 */
#include "engine/c/RunReason.h"

#include "engine/c/NumberText.h"

namespace velora::c_api {
namespace {

// Ends the reasons of checks made ahead of the first erase; later stages say instead that the
// device is partly erased or written.
const char* const NOTHING_ERASED = "; nothing was erased";

// The section is optional in the outcome; without it the sentence still reads properly.
std::string SectionText(const RunOutcome& outcome) {
  return outcome.section ? "section " + Decimal(*outcome.section) : "a section";
}

// "the write request at 0x00010000 (section 1)"
std::string RequestText(const char* request, const RunOutcome& outcome) {
  return std::string("the ") + request + " request at " + Hex(outcome.address) + " (" +
         SectionText(outcome) + ")";
}

// For stages that can fail with no driver failure recorded: `otherwise` then fills its place in
// the sentence.
std::string FaultOr(const RunOutcome& outcome, const char* otherwise) {
  return outcome.failure ? FaultText(*outcome.failure) : std::string(otherwise);
}

// Takes the run's outcome, unlike the function of the same name that words a PackageReport. The
// first two problems concern the package as a whole and name no section.
std::string PackageReason(const RunOutcome& outcome) {
  switch (outcome.packageProblem) {
    case PackageProblem::CannotOpen:
      return "the package could not be opened (missing, unreadable, or not a regular file)";
    case PackageProblem::Malformed: return "the package is not a valid firmware package";
    case PackageProblem::DataCutShort:
      return SectionText(outcome) + " holds less data than its header claims" + NOTHING_ERASED;
    case PackageProblem::BeyondAddressWindow:
      return SectionText(outcome) + " runs past the device's 24-bit address window" +
             NOTHING_ERASED;
    case PackageProblem::AreaTypeHighBits:
      return SectionText(outcome) + " has area type " + Decimal(outcome.areaType) +
             ", which the device would take as another area" + NOTHING_ERASED;
    case PackageProblem::None: break;
  }
  return "the package could not be read";
}

// A zero block size is worded apart because it concerns the area type and not a particular
// request. For the other problems the final event tells which request was refused; whatever is not
// a write error is worded as an erase.
std::string CapabilityReason(const RunOutcome& outcome) {
  if (outcome.capabilityProblem == CapabilityProblem::ZeroBlockSize) {
    return "the device reports a write block of 0 KiB for area type " + Decimal(outcome.areaType) +
           ", which " + SectionText(outcome) + " needs" + NOTHING_ERASED;
  }
  const bool write = outcome.finalEvent == UPGRADE_MSG_WRITE_ERROR;
  return RequestText(write ? "write" : "erase", outcome) +
         " cannot be carried by this system's USB stack: " + FaultOr(outcome, "refused") +
         NOTHING_ERASED;
}

}  // namespace

// Words the fault class that FaultOf derives from the failure. Only a wrong length quotes the
// failure's counts: 12 returned of 64 expected gives "the device moved 12 of 64 bytes".
std::string FaultText(const DriverFailure& failure) {
  switch (FaultOf(failure)) {
    case TransportFault::Stalled: return "the device stalled the request";
    case TransportFault::TimedOut: return "the device did not answer in time";
    case TransportFault::Removed: return "the device was unplugged";
    case TransportFault::WrongLength:
      return "the device moved " + Decimal(failure.returned) + " of " + Decimal(failure.expected) +
             " bytes";
    case TransportFault::NoPermission: return "no permission to open the device";
    case TransportFault::NotFound: return "no device is there";
    case TransportFault::InUse: return "the device is in use by another program";
    case TransportFault::BadPath: return "the path names no device";
    // A flash request's wIndex carries address bits 0-15, and USB puts the interface number in its
    // low byte. Address 0x00010080 would thus name interface 128, while 0x00010000 names interface
    // 0.
    case TransportFault::IndexNotInterface:
      return "the USB stack refuses the request's address bits 0-7 as an interface number "
             "(on Linux only addresses at multiples of 256 can be flashed)";
    case TransportFault::TooLarge: return "the USB stack cannot carry a transfer this long";
    // No sentence fits these two, so they leave the switch and the driver error's name is used.
    case TransportFault::None:
    case TransportFault::Other: break;
  }
  return DriverErrorName(failure.error);
}

// `devicePath` is used only when the device did not open.
std::string RunReason(const RunOutcome& outcome, const std::string& devicePath) {
  switch (outcome.stage) {
    case RunStage::Finished: return "every section was written and verified";
    case RunStage::Package: return PackageReason(outcome);
    case RunStage::Open:
      // The colon belongs to the optional part, so the sentence ends cleanly when no failure was
      // recorded.
      return "the device " + devicePath + " could not be opened" +
             (outcome.failure ? ": " + FaultText(*outcome.failure) : std::string());
    case RunStage::ProductQuery:
      return "the device did not answer the product request: " +
             FaultOr(outcome, "the request failed") + NOTHING_ERASED;
    case RunStage::ProductMismatch:
      // Without a product reply the id is shown as 0x00000000.
      return "the device reports product " + Hex(outcome.product ? outcome.product->productId : 0) +
             " but the package is built for product " + Hex(outcome.packageProduct) +
             NOTHING_ERASED;
    case RunStage::Capability: return CapabilityReason(outcome);
    case RunStage::Erase:
      return RequestText("erase", outcome) +
             " failed: " + FaultOr(outcome, "the device refused it") +
             "; the device is partly erased";
    case RunStage::Write:
      // A write stage without a driver failure stands for a block buffer that could not be had.
      // This test must come first, as the sentence below dereferences the failure.
      if (!outcome.failure) {
        return "no memory for a write block of " + Decimal(outcome.requestLength) +
               " bytes; the device is partly erased";
      }
      return RequestText("write", outcome) + " failed: " + FaultText(*outcome.failure) +
             "; the device is partly written";
    case RunStage::Status:
      // A status byte means that the device answered and reported a problem; without one the
      // status request itself failed. Decimal takes an integer, so a byte of 7 prints as "7" and
      // not as a character.
      if (outcome.statusByte) {
        return "the device reported status " + Decimal(*outcome.statusByte) + " after " +
               RequestText("write", outcome) + "; the device is partly written";
      }
      return "the status request after " + RequestText("write", outcome) +
             " failed: " + FaultOr(outcome, "no answer") + "; the device is partly written";
    case RunStage::PackageChanged:
      return "the package file changed while the run read it (" + SectionText(outcome) +
             "); flash the device again";
  }
  // Reached only by a stage the switch does not list; the event's number is then all that is told.
  return "the run ended with event " + Decimal(outcome.finalEvent);
}

}  // namespace velora::c_api
