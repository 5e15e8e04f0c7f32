#include "tests/reliability/RunModel.h"

#include <algorithm>

namespace velora::test {
namespace {

constexpr std::uint32_t ERASE_CHUNK = 4096;
constexpr int STATUS_POLL_ATTEMPTS = 3;

constexpr std::uint8_t REQ_GET_STATUS = 1;
constexpr std::uint8_t REQ_GET_PRODUCT = 2;
constexpr std::uint8_t REQ_WRITE = 3;
constexpr std::uint8_t REQ_ERASE = 5;
constexpr std::uint8_t REQ_SECTION_INFO = 6;

std::uint16_t FlashValue(std::uint32_t areaType, std::uint32_t address) {
  return static_cast<std::uint16_t>(((areaType & 0xFF) << 8) | ((address >> 16) & 0xFF));
}

}  // namespace

std::string StepName(Step step) {
  switch (step) {
    case Step::GetProduct: return "GET_PRODUCT";
    case Step::Erase: return "ERASE";
    case Step::EraseStatus: return "status after ERASE";
    case Step::SectionInfo: return "SECTION_INFO";
    case Step::InfoStatus: return "status after SECTION_INFO";
    case Step::Write: return "WRITE";
    case Step::WriteStatus: return "status poll after WRITE";
  }
  return "?";
}

std::vector<ModelRequest> ModelRun(const std::vector<PackageSection>& sections,
                                   std::uint32_t block1, std::uint32_t block2) {
  std::vector<ModelRequest> model;
  model.push_back({Step::GetProduct, REQ_GET_PRODUCT});
  for (int s = 0; s < static_cast<int>(sections.size()); ++s) {
    const PackageSection& section = sections[s];
    const auto length = static_cast<std::uint32_t>(section.data.size());
    for (std::uint32_t offset = 0; offset < length; offset += ERASE_CHUNK) {
      const std::uint32_t chunk = std::min(ERASE_CHUNK, length - offset);
      const std::uint32_t address = section.address + offset;
      model.push_back({Step::Erase, REQ_ERASE, s, offset, chunk,
                       FlashValue(section.areaType, address), static_cast<std::uint16_t>(address)});
      model.push_back({Step::EraseStatus, REQ_GET_STATUS, s, offset, chunk});
      model.back().progressAfter = true;
    }
    model.push_back({Step::SectionInfo, REQ_SECTION_INFO, s});
    model.push_back({Step::InfoStatus, REQ_GET_STATUS, s});
    const std::uint32_t block = section.areaType == 1 ? block1 : section.areaType == 2 ? block2 : 0;
    if (block == 0) {
      model.back().progressAfter = true;  // a skipped section counts as complete
      continue;
    }
    for (std::uint32_t offset = 0; offset < length; offset += block) {
      const std::uint32_t count = std::min(block, length - offset);
      const std::uint32_t address = section.address + offset;
      model.push_back({Step::Write, REQ_WRITE, s, offset, count,
                       FlashValue(section.areaType, address), static_cast<std::uint16_t>(address)});
      model.push_back({Step::WriteStatus, REQ_GET_STATUS, s, offset, count});
      model.back().progressAfter = true;
    }
  }
  return model;
}

FaultOutcome PredictFault(const std::vector<ModelRequest>& model, std::size_t faultAt,
                          sim::FaultKind kind) {
  FaultOutcome outcome;
  outcome.blockWritten.assign(model.size(), false);
  bool unplugged = false;
  bool badStatusPending = false;  // the device's status register holds the injected value

  struct Transfer {
    bool succeeded;  // what the host sees
    bool served;     // what the device did
    bool badStatus;  // for a status read: the byte it answered is not 0
  };
  // One request on the wire; `fault` says whether the injected fault fires at it. An injected
  // bad status shows in the reply of a status read it hits, else from the next read on,
  // until a served write, erase or section information sets a fresh status.
  auto carry = [&](Step step, bool fault) -> Transfer {
    if (unplugged) return {false, false, false};
    const bool injectStatus = fault && kind == sim::FaultKind::BadStatus;
    if (injectStatus) badStatusPending = true;
    Transfer transfer{true, true, badStatusPending};
    if (fault) {
      switch (kind) {
        case sim::FaultKind::RefuseTransfer:
        case sim::FaultKind::TimeOut: transfer.succeeded = transfer.served = false; break;
        case sim::FaultKind::ShortReply: transfer.succeeded = false; break;
        case sim::FaultKind::BadStatus: break;
        case sim::FaultKind::Unplug: unplugged = true; return {false, false, false};
      }
    }
    if (transfer.served &&
        (step == Step::Write || step == Step::Erase || step == Step::SectionInfo)) {
      badStatusPending = false;
    }
    if (injectStatus) badStatusPending = true;
    return transfer;
  };

  for (std::size_t k = 0; k < model.size(); ++k) {
    const ModelRequest& request = model[k];
    const bool fault = k == faultAt;
    if (request.step == Step::WriteStatus) {
      // The poll: a failed transfer is retried (the retries are not in the model and meet
      // no fault: a fault fires once), a status byte read decides at once.
      bool decided = false;
      for (int attempt = 0; attempt < STATUS_POLL_ATTEMPTS && !decided; ++attempt) {
        const Transfer transfer = carry(request.step, fault && attempt == 0);
        if (!transfer.succeeded) continue;
        decided = true;
        if (transfer.badStatus) {
          outcome.finalEvent = UPGRADE_MSG_WRITE_ERROR;
          return outcome;
        }
      }
      if (!decided) {
        outcome.finalEvent = UPGRADE_MSG_WRITE_ERROR;
        return outcome;
      }
      ++outcome.progressEvents;
      continue;
    }

    const Transfer transfer = carry(request.step, fault);
    if (request.step == Step::Write) outcome.blockWritten[k] = transfer.served;
    if (!transfer.succeeded) {
      switch (request.step) {
        case Step::GetProduct: outcome.finalEvent = UPGRADE_MSG_FILE_ERROR; return outcome;
        case Step::Erase: outcome.finalEvent = UPGRADE_MSG_ERASE_ERROR; return outcome;
        case Step::Write: outcome.finalEvent = UPGRADE_MSG_WRITE_ERROR; return outcome;
        default: break;  // not examined: the run goes on
      }
    }
    if (request.progressAfter) ++outcome.progressEvents;
  }
  outcome.finalEvent = UPGRADE_MSG_OK;
  return outcome;
}

}  // namespace velora::test
