/*
 * Does everything that can be checked before a run changes the device. Prepare takes the package
 * from a path or a Package object, refuses it if a section could not be flashed, opens the device,
 * compares product ids, and finally asks whether each erase and write request the sections need
 * can be carried. The first failure is recorded in the shared outcome and ends the preparation.
 * The order matters: the request check reads headers through `source` and block sizes from
 * `product`, which the earlier steps set.
 */
#include "engine/run/RunState.h"

#include <algorithm>

#include "engine/boot/BootCommands.h"
#include "engine/package/FileSource.h"
#include "engine/run/RunSteps.h"

namespace velora::run {

RunState::RunState(RunOutcome& outcome) : m_outcome(outcome) {
  ForgetThreadDriverFailure();
}

bool RunState::Prepare(const wchar_t* packagePath, const Package* packageObject,
                       const wchar_t* devicePath) {
  // A package object takes precedence; the path is then not used.
  const bool read =
      packageObject != nullptr ? TakePackage(*packageObject) : OpenPackage(packagePath);
  if (!read) {
    Fail(m_outcome, UPGRADE_MSG_FILE_ERROR, RunStage::Package);
    return false;
  }
  m_outcome.packageProduct = summary.header.productId;
  // Structurally valid, yet flashing it would erase what cannot be written back.
  if (const std::optional<RunRefusalAt>& refusal = summary.firstRefusal) {
    m_outcome.section = refusal->section;
    m_outcome.address = refusal->address;
    m_outcome.areaType = refusal->areaType;
    m_outcome.packageProblem = ProblemOf(refusal->kind);
    Fail(m_outcome, UPGRADE_MSG_FILE_ERROR, RunStage::Package);
    return false;
  }

  ForgetThreadDriverFailure();
  if (!device.Open(devicePath)) {
    Fail(m_outcome, UPGRADE_MSG_DEVICE_ERROR, RunStage::Open);
    return false;
  }
  ProductReply reply{};
  ForgetThreadDriverFailure();
  if (BootGetProduct(device.Get(), &reply) != DEV_OK) {
    // Shares its event with the package failures; the stage is what tells them apart.
    Fail(m_outcome, UPGRADE_MSG_FILE_ERROR, RunStage::ProductQuery);
    return false;
  }
  // Stored before the ids are compared, so the outcome names the connected product even on a
  // mismatch.
  product = reply;
  m_outcome.product = reply;
  if (reply.productId != summary.header.productId) {
    Fail(m_outcome, UPGRADE_MSG_FILE_ERROR, RunStage::ProductMismatch);
    return false;
  }
  return CheckRequests();
}

bool RunState::OpenPackage(const wchar_t* packagePath) {
  std::uint64_t size = 0;
  if (!package.Open(packagePath) || !package.File().Size(size)) {
    m_outcome.packageProblem = PackageProblem::CannotOpen;
    return false;
  }
  if (!package.Walk(summary, WalkMode::ForRun)) {
    m_outcome.packageProblem = PackageProblem::Malformed;
    return false;
  }
  source = std::make_unique<FileSource>(package.File(), size);
  return true;
}

bool RunState::TakePackage(const Package& packageObject) {
  if (!packageObject.Valid()) {
    m_outcome.packageProblem = packageObject.Report().Unreadable() ? PackageProblem::CannotOpen
                                                                   : PackageProblem::Malformed;
    return false;
  }
  summary = packageObject.Summary();
  source = packageObject.OpenSource();
  return true;
}

bool RunState::CheckRequests() {
  std::uint64_t offset = PACKAGE_HEADER_SIZE;
  for (std::uint32_t index = 0; index < summary.header.sectionCount; ++index) {
    std::uint8_t bytes[SECTION_HEADER_SIZE];
    if (source->ReadAt(offset, bytes, sizeof bytes) != sizeof bytes) break;  // changed since
    const SectionHeader section = DecodeSectionHeader(bytes);
    offset += SECTION_HEADER_SIZE + std::uint64_t{section.length};
    // Noted before the check, so that a failure leaves its section in the outcome; once all have
    // passed, ForgetSection follows.
    NoteSection(m_outcome, index, section);
    if (!CanCarrySection(section)) return false;
  }
  ForgetSection(m_outcome);
  return true;
}

bool RunState::CanCarrySection(const SectionHeader& section) {
  if (section.length == 0) return true;
  // Needs 64 bits: address 0xFF000000 with length 0x01000000 stays within the device window, but
  // its end, 0x100000000, would be 0 in 32 bits and the loop would check nothing.
  const std::uint64_t end = std::uint64_t{section.address} + section.length;
  for (std::uint64_t pos = section.address; pos < end; pos += ERASE_CHUNK_SIZE) {
    if (!CanCarry(EraseRequest(static_cast<std::uint32_t>(pos), section.areaType),
                  UPGRADE_MSG_ERASE_ERROR)) {
      return false;
    }
  }
  // Other areas are erased but not written, so their erase requests are all there is to check.
  if (!IsWrittenArea(section.areaType)) return true;
  const std::uint32_t blockSize = BlockSizeOf(product, section.areaType);
  if (blockSize == 0) {
    // A block size of 0 could never write a byte.
    m_outcome.capabilityProblem = CapabilityProblem::ZeroBlockSize;
    Fail(m_outcome, UPGRADE_MSG_WRITE_ERROR, RunStage::Capability);
    return false;
  }
  // The block size is not 0 here; otherwise `count` would stay 0 and the loop below would not end.
  // With length 2500 and block size 1024 the requests carry 1024, 1024 and 452 bytes.
  const std::uint32_t bufferSize = std::min(blockSize, section.length);
  std::uint32_t address = section.address;
  for (std::uint32_t written = 0; written < section.length;) {
    const std::uint32_t count = std::min(section.length - written, bufferSize);
    if (!CanCarry(WriteRequest(address, count, section.areaType), UPGRADE_MSG_WRITE_ERROR))
      return false;
    written += count;
    address += count;
  }
  return true;
}

bool RunState::CanCarry(const TransferRequest& request, UpgradeMsgType event) {
  ForgetThreadDriverFailure();
  if (BootCanCarry(device.Get(), request) == DEV_OK) return true;
  m_outcome.capabilityProblem = CapabilityProblem::RefusedByPlatform;
  // Puts the request's address together again: the low byte of `value` holds bits 16-23 and
  // `index` the bits below, so 0x12 and 0x3456 give 0x123456. The outcome thus points at the
  // refused request, not just at its section.
  m_outcome.address = (static_cast<std::uint32_t>(request.value & 0xFF) << 16) | request.index;
  m_outcome.requestLength = request.length;
  Fail(m_outcome, event, RunStage::Capability);
  return false;
}

}  // namespace velora::run
