/*
 * Turns a finished run's record into fixed words and English sentences. RunReason chooses by
 * stage, leaves package and capability refusals to helpers, and joins shared pieces for numbers,
 * sections and requests. Which optional fields of the record are filled often decides the wording,
 * so a run has to fill them consistently with its stage. Nothing here changes the record.
 */
#include "engine/RunOutcomeText.h"

#include <cstdio>

#include "engine/package/PackageFormat.h"

namespace velora {
namespace {

// Begins with a semicolon because it is appended to an unfinished sentence; the text before it
// must not end in a full stop.
const char* const NOTHING_ERASED = "; nothing was erased";

// Numbers through snprintf: std::to_string's header-defined helpers would be exported by the
// shared library.
std::string Decimal(std::uint64_t value) {
  // The largest 64-bit value has 20 digits, so 21 bytes with the NUL fit.
  char text[24];
  std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(value));
  return text;
}

std::string Hex(std::uint32_t value, int digits = 8) {
  char text[16];
  // The digit count is a minimum width filled with zeros: 0x10000 with 8 gives 0x00010000, and 5
  // with 2 gives 0x05. A larger value is not cut. The longest result at these widths is 10
  // characters and a NUL.
  std::snprintf(text, sizeof text, "0x%0*X", digits, static_cast<unsigned>(value));
  return text;
}

std::string SectionText(const RunOutcome& outcome) {
  // Section 0 is a real section, so the test is whether a number is present, not whether it is
  // nonzero.
  return outcome.section ? "section " + Decimal(*outcome.section) : "a section";
}

// "the erase request at 0x00010000 (section 1)"
std::string RequestText(const char* request, const RunOutcome& outcome) {
  // Starting from a std::string makes each + join text; two plain character pointers could not be
  // added.
  return std::string("the ") + request + " request at " + Hex(outcome.address) + " (" +
         SectionText(outcome) + ")";
}

std::string FaultOr(const RunOutcome& outcome, const char* otherwise) {
  return outcome.failure ? FaultText(*outcome.failure) : std::string(otherwise);
}

// The refusal a run's record names, as the walk reports it.
RunRefusal RefusalOf(PackageProblem problem) {
  // PackageReason calls this only for the three problems listed; the others have sentences of
  // their own and would give None.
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
      // Rebuilds the walk's refusal from the record so that RunRefusalText words it here as it
      // does for a package check. A record without a section passes section 0.
      const RunRefusalAt refusal{RefusalOf(outcome.packageProblem), outcome.section.value_or(0), 0,
                                 outcome.address, outcome.areaType};
      return RunRefusalText(refusal) + NOTHING_ERASED;
    }
    case PackageProblem::None: break;
  }
  // Reached when the stage says Package but no problem was recorded, so the reader still gets a
  // sentence.
  return "the package could not be read";
}

std::string CapabilityReason(const RunOutcome& outcome) {
  // Has to be told apart first: this problem comes from the block size in the product reply, not
  // from a request the transport refused, so the request wording below would not fit.
  if (outcome.capabilityProblem == CapabilityProblem::ZeroBlockSize) {
    return "the device reports a write block of 0 KiB for area type " + Decimal(outcome.areaType) +
           ", which " + SectionText(outcome) + " needs" + NOTHING_ERASED;
  }
  // The Capability stage covers both kinds of request, and the record has no field for which one
  // was refused. The final event carries that: a write error means the write request, anything
  // else is worded as the erase request.
  const bool write = outcome.finalEvent == UPGRADE_MSG_WRITE_ERROR;
  const std::string request = RequestText(write ? "write" : "erase", outcome);
  // The fault's own words say why the platform refuses the request; the write block is the
  // run's to name.
  std::string reason = request + " cannot be sent: " + FaultOr(outcome, "refused");
  if (outcome.Fault() == TransportFault::TooLarge) {
    reason += " (the device's write block for area type " + Decimal(outcome.areaType) + ")";
  }
  return reason + NOTHING_ERASED;
}

}  // namespace

// A value that is not a final event still gives a printable word, "failed", and never null.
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

// The switch has no default, so a compiler that warns about unhandled enumerators can point here
// when a stage is added. The return after it serves values outside the enumeration.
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
    case RunStage::Open:
      return "the device " + devicePath + " could not be opened" +
             (outcome.failure ? ": " + FaultText(*outcome.failure) : std::string());
    case RunStage::ProductQuery:
      return "the device did not answer the product request: " +
             FaultOr(outcome, "the request failed") + NOTHING_ERASED;
    case RunStage::ProductMismatch:
      // If the record holds no product reply, the device's product is shown as 0x00000000.
      return "the device reports product " + Hex(outcome.product ? outcome.product->productId : 0) +
             " but the package is built for product " + Hex(outcome.packageProduct) +
             NOTHING_ERASED;
    case RunStage::Capability: return CapabilityReason(outcome);
    case RunStage::Erase:
      return RequestText("erase", outcome) +
             " failed: " + FaultOr(outcome, "the device refused it") +
             "; the device is partly erased";
    case RunStage::Write:
      // Two causes share this stage. Without a transport failure no request was sent: the block
      // buffer could not be allocated, and requestLength is the size that was wanted.
      if (!outcome.failure) {
        return "no memory for a write block of " + Decimal(outcome.requestLength) +
               " bytes; the device is partly erased";
      }
      return RequestText("write", outcome) + " failed: " + FaultText(*outcome.failure) +
             "; the device is partly written";
    case RunStage::Status:
      // A stored status byte means the poll itself worked and the device answered with something
      // other than 0; for 5 the text says 0x05. Without one, the poll failed and the transport's
      // failure is the reason.
      if (outcome.statusByte) {
        return "the device reported status " + Hex(*outcome.statusByte, 2) + " after " +
               RequestText("write", outcome) +
               ": it did not confirm the block; the device is partly written";
      }
      return "the status request after " + RequestText("write", outcome) +
             " failed three times: " + FaultOr(outcome, "no answer") +
             "; the device is partly written";
    case RunStage::PackageChanged:
      return "the package file changed while the run read it (" + SectionText(outcome) +
             "); the device holds part of it and must be flashed again";
  }
  // Only a stage value outside the enumeration gets here, since each named stage returns above.
  return "the run ended with event " + Decimal(static_cast<std::uint32_t>(outcome.finalEvent));
}

std::vector<std::string> RunWarnings(const RunOutcome& outcome) {
  std::vector<std::string> texts;
  // A warning of another kind adds no text, so a new kind needs its own branch here to be shown.
  for (const RunWarning& warning : outcome.warnings) {
    if (warning.kind == RunWarning::Kind::SectionInfoRefused) {
      texts.push_back("section " + Decimal(warning.section) +
                      ": the section information request failed (" +
                      (warning.failure ? FaultText(*warning.failure) : std::string("refused")) +
                      "); the run went on, as the device does not examine it");
    }
  }
  return texts;
}

}  // namespace velora
