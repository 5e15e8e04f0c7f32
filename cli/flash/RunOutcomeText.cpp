#include "cli/flash/RunOutcomeText.h"

#include "base/Sha256.h"
#include "cli/Commands.h"
#include "cli/DriverFailureText.h"
#include "cli/Numbers.h"
#include "cli/flash/FlashPreflight.h"
#include "engine/ResultTexts.h"

namespace velora::cli {
namespace {

const char* NOTHING_ERASED = "; nothing was erased";

std::string SectionText(const RunOutcome& outcome) {
  return outcome.section ? "section " + std::to_string(*outcome.section) : "a section";
}

// "the erase request at 0x00010000 (section 1)"
std::string RequestText(const char* request, const RunOutcome& outcome) {
  return std::string("the ") + request + " request at " + Hex(outcome.address) + " (" +
         SectionText(outcome) + ")";
}

std::string FaultOrDefault(const RunOutcome& outcome, const char* otherwise) {
  return outcome.failure ? FaultText(*outcome.failure) : std::string(otherwise);
}

// The refusal a run's record names, as the walk reports it, for the pre-flight's wording.
RunRefusal RefusalOf(PackageProblem problem) {
  switch (problem) {
    case PackageProblem::DataCutShort: return RunRefusal::DataCutShort;
    case PackageProblem::BeyondAddressWindow: return RunRefusal::BeyondAddressWindow;
    case PackageProblem::AreaTypeHighBits: return RunRefusal::AreaTypeHighBits;
    default: return RunRefusal::None;
  }
}

std::string PackageReason(const RunOutcome& outcome) {
  switch (outcome.packageProblem) {
    case PackageProblem::CannotOpen:
      return "the package could not be opened (missing, unreadable, or not a regular file)";
    case PackageProblem::Malformed:
      return "the package is not a valid firmware package (velora check names the fault)";
    case PackageProblem::DataCutShort:
    case PackageProblem::BeyondAddressWindow:
    case PackageProblem::AreaTypeHighBits: {
      const RunRefusalAt refusal{RefusalOf(outcome.packageProblem), outcome.section.value_or(0), 0,
                                 outcome.address, outcome.areaType};
      return RunRefusalText(refusal) + NOTHING_ERASED;
    }
    case PackageProblem::None: break;
  }
  return "the package could not be read";
}

std::string CapabilityReason(const RunOutcome& outcome) {
  if (outcome.capabilityProblem == CapabilityProblem::ZeroBlockSize) {
    return "the device reports a write block of 0 KiB for area type " +
           std::to_string(outcome.areaType) + ", which " + SectionText(outcome) + " needs" +
           NOTHING_ERASED;
  }
  const bool write = outcome.finalEvent == UPGRADE_MSG_WRITE_ERROR;
  const std::string request = RequestText(write ? "write" : "erase", outcome);
  switch (outcome.Fault()) {
    case TransportFault::IndexNotInterface:
      return request +
             " cannot be sent: Linux's USB stack takes the low byte of wIndex (address bits 0-7, "
             "here " +
             Hex(outcome.address & 0xFF, 2) +
             ") as an interface number, and the device has no such interface, so only sections "
             "at multiples of 256 can be flashed on Linux" +
             NOTHING_ERASED;
    case TransportFault::TooLarge:
      return request + " needs " + std::to_string(outcome.requestLength) +
             " bytes in one control transfer (the device's write block for area type " +
             std::to_string(outcome.areaType) +
             "), more than the 4096 bytes libusb carries on Linux" + NOTHING_ERASED;
    default:
      return request + " cannot be carried: " + FaultOrDefault(outcome, "refused") + NOTHING_ERASED;
  }
}

std::string OpenReason(const RunOutcome& outcome, const std::string& devicePath) {
  if (outcome.failure) {
    std::string explained = ExplainDriverFailure(*outcome.failure);
    if (!explained.empty()) return explained;
    return "the device " + devicePath + " could not be opened: " + FaultText(*outcome.failure);
  }
  return "the device " + devicePath + " could not be opened";
}

}  // namespace

const char* ResultWord(std::int32_t finalEvent) {
  switch (finalEvent) {
    case UPGRADE_MSG_OK: return "ok";
    case UPGRADE_MSG_FILE_ERROR: return "file-error";
    case UPGRADE_MSG_DEVICE_ERROR: return "device-error";
    case UPGRADE_MSG_ERASE_ERROR: return "erase-error";
    case UPGRADE_MSG_WRITE_ERROR: return "write-error";
    default: return "failed";
  }
}

const char* StageWord(RunStage stage) {
  switch (stage) {
    case RunStage::Finished: return "finished";
    case RunStage::Package: return "package";
    case RunStage::Open: return "open";
    case RunStage::ProductQuery: return "product-query";
    case RunStage::ProductMismatch: return "product-mismatch";
    case RunStage::Capability: return "capability";
    case RunStage::Erase: return "erase";
    case RunStage::Write: return "write";
    case RunStage::Status: return "status";
    case RunStage::PackageChanged: return "package-changed";
  }
  return "unknown";
}

std::string RunReason(const RunOutcome& outcome, const std::string& devicePath) {
  switch (outcome.stage) {
    case RunStage::Finished: return "every section was written and verified";
    case RunStage::Package: return PackageReason(outcome);
    case RunStage::Open: return OpenReason(outcome, devicePath);
    case RunStage::ProductQuery:
      return "the device did not answer the product request: " +
             FaultOrDefault(outcome, "the request failed") + NOTHING_ERASED;
    case RunStage::ProductMismatch:
      return "the device reports product " + Hex(outcome.product ? outcome.product->productId : 0) +
             " but the package is built for product " + Hex(outcome.packageProduct) +
             NOTHING_ERASED;
    case RunStage::Capability: return CapabilityReason(outcome);
    case RunStage::Erase:
      return RequestText("erase", outcome) +
             " failed: " + FaultOrDefault(outcome, "the device refused it") +
             "; the device is partly erased";
    case RunStage::Write:
      if (!outcome.failure) {
        return "no memory for a write block of " + std::to_string(outcome.requestLength) +
               " bytes; the device is partly erased";
      }
      return RequestText("write", outcome) + " failed: " + FaultText(*outcome.failure) +
             "; the device is partly written";
    case RunStage::Status:
      if (outcome.statusByte) {
        return "the device reported status " + Hex(*outcome.statusByte, 2) + " after " +
               RequestText("write", outcome) +
               ": it did not confirm the block; the device is "
               "partly written";
      }
      return "the status request after " + RequestText("write", outcome) +
             " failed three times: " + FaultOrDefault(outcome, "no answer") +
             "; the device is partly written";
    case RunStage::PackageChanged:
      return "the package file changed while the run read it (" + SectionText(outcome) +
             "); the device holds part of it and must be flashed again";
  }
  return "the run ended with event " + std::to_string(outcome.finalEvent);
}

FlashOutcome FlashOutcomeOf(const DeviceIdentity& device, const RunOutcome& run) {
  FlashOutcome outcome;
  outcome.device = device;
  outcome.ok = run.finalEvent == UPGRADE_MSG_OK;
  outcome.exitCode = outcome.ok ? EXIT_OK : EXIT_FAILED;
  outcome.result = ResultWord(run.finalEvent);
  const char* text = UpgradeResultText(run.finalEvent);
  outcome.message = text != nullptr ? text : "";
  outcome.stage = StageWord(run.stage);
  outcome.reason = RunReason(run, device.path);
  outcome.warnings = RunWarnings(run);
  if (run.packageSha256Complete) outcome.packageSha256 = base::Sha256::ToHex(run.packageSha256);
  return outcome;
}

std::vector<std::string> RunWarnings(const RunOutcome& outcome) {
  std::vector<std::string> texts;
  for (const RunWarning& warning : outcome.warnings) {
    if (warning.kind == RunWarning::Kind::SectionInfoRefused) {
      texts.push_back("section " + std::to_string(warning.section) +
                      ": the section information request failed (" +
                      (warning.failure ? FaultText(*warning.failure) : std::string("refused")) +
                      "); the run went on, as the device does not examine it");
    }
  }
  return texts;
}

}  // namespace velora::cli
