/*
 * Works through the package in one forward pass and puts its sections on the device. ProgramAll
 * reads a section header and hands it to ProgramSection, which erases the range through EraseRange
 * and lets WriteData send the data, with BlockVerified confirming each block. The steps share one
 * reader, so a section's data must be read or skipped in full before the next header. A step that
 * returns false has already recorded the stop in the outcome.
 */
#include "engine/run/SectionProgrammer.h"

#include <algorithm>
#include <memory>
#include <new>

#include "engine/Progress.h"
#include "engine/boot/BootCommands.h"
#include "engine/host/Diagnostics.h"
#include "engine/host/Threads.h"
#include "engine/run/RunSteps.h"

namespace velora::run {

using host::DebugLine;

// The run must already be prepared: its source is dereferenced here, and the summary stays a
// reference into the run, which must therefore outlive this object.
SectionProgrammer::SectionProgrammer(CUpgrade& upgrade, RunState& run, RunOutcome& outcome)
    : m_upgrade(upgrade),
      m_reader(*run.source),
      m_device(run.device.Get()),
      m_product(run.product),
      m_summary(run.summary),
      m_outcome(outcome) {}

void SectionProgrammer::ProgramAll() {
  PackageHeader header{};
  // The loop below goes by the earlier summary, so a package that now has another product or
  // section count is refused before the first erase.
  if (!m_reader.Begin(header) || header.productId != m_summary.header.productId ||
      header.sectionCount != m_summary.header.sectionCount) {
    PackageChanged(UPGRADE_MSG_FILE_ERROR);
    return;
  }
  for (std::uint32_t index = 0; index < m_summary.header.sectionCount; ++index) {
    SectionHeader section{};
    m_outcome.section = index;
    if (!m_reader.ReadSectionHeader(section)) {
      PackageChanged(UPGRADE_MSG_ERASE_ERROR);
      return;
    }
    NoteSection(m_outcome, index, section);
    // The checks before the loop refused such a header, so the file was rewritten since.
    if (SectionRefusal(section, section.length) != RunRefusal::None) {
      PackageChanged(UPGRADE_MSG_FILE_ERROR);
      return;
    }
    if (!ProgramSection(index, section)) return;
    m_basePercent += static_cast<std::int32_t>(WholePercent(section.length, m_summary.total));
  }
  ForgetSection(m_outcome);
  m_reader.ReadToEnd();
  // Everything was sent; it must be what the walk checked, or the device now holds a mix
  // of two packages.
  if (m_reader.Digest() != m_summary.digest) {
    PackageChanged(UPGRADE_MSG_FILE_ERROR);
    return;
  }
  // Reached only after the digests matched; a run that stops earlier leaves the completeness flag
  // as it was.
  m_outcome.packageSha256 = m_reader.FinishSha256();
  m_outcome.packageSha256Complete = true;
}

void SectionProgrammer::PackageChanged(UpgradeMsgType event) {
  m_outcome.finalEvent = event;
  m_outcome.stage = RunStage::PackageChanged;
}

bool SectionProgrammer::ProgramSection(std::uint32_t index, const SectionHeader& section) {
  const double weight = SectionWeight(section.length, m_summary.total);
  const std::uint32_t sections = m_summary.header.sectionCount;
  m_upgrade.SetPhase({RunPhase::Step::Erasing, index, sections});
  if (!EraseRange(section, weight)) return false;
  // A failed status read during the erase may have left a transport failure on this thread; once
  // cleared, the warning can carry only this request's own.
  ForgetThreadDriverFailure();
  if (BootSendSectionInfo(m_device, section.sectionInfo) != DEV_OK) {
    // Devices may not examine it, so the run goes on; but it is not kept silent.
    m_outcome.warnings.push_back(
        {RunWarning::Kind::SectionInfoRefused, index, TakeThreadDriverFailure()});
  }
  IgnoredStatusRead();

  // The range is erased even when its area is not written; the data is still passed over so that
  // the reader stands at the next header.
  if (!IsWrittenArea(section.areaType)) {
    m_reader.SkipData(section.length);
    Report(SkippedPercent(m_basePercent, weight));
    return true;
  }
  m_upgrade.SetPhase({RunPhase::Step::Writing, index, sections});
  return WriteData(section, BlockSizeOf(m_product, section.areaType), weight);
}

// A section of 10000 bytes is erased as 4096, 4096 and 1808 bytes; an empty one sends no request
// and reports no progress.
bool SectionProgrammer::EraseRange(const SectionHeader& section, double weight) {
  const std::uint64_t start = section.address;
  const std::uint64_t end = start + section.length;
  for (std::uint64_t pos = start; pos < end;) {
    const auto chunk =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(end - pos, ERASE_CHUNK_SIZE));
    ForgetThreadDriverFailure();
    if (BootErase(m_device, static_cast<std::uint32_t>(pos), chunk, section.areaType) != DEV_OK) {
      m_outcome.address = static_cast<std::uint32_t>(pos);
      m_outcome.requestLength = chunk;
      Fail(m_outcome, UPGRADE_MSG_ERASE_ERROR, RunStage::Erase);
      return false;
    }
    IgnoredStatusRead();
    pos += chunk;
    Report(ErasePercent(m_basePercent, static_cast<std::uint32_t>(pos - start), section.length,
                        weight));
  }
  return true;
}

bool SectionProgrammer::WriteData(const SectionHeader& section, std::uint32_t blockSize,
                                  double weight) {
  // Without this, the first read would return 0 bytes and count as a package cut short.
  if (section.length == 0) return true;
  // No read is ever longer than the section, so a larger block is never needed.
  const std::uint32_t bufferSize = std::min(blockSize, section.length);
  std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[bufferSize]);
  if (!buffer) {
    m_outcome.requestLength = bufferSize;
    Fail(m_outcome, UPGRADE_MSG_WRITE_ERROR, RunStage::Write);
    return false;
  }

  std::uint32_t writeAddress = section.address;
  std::uint32_t written = 0;
  auto count = static_cast<std::uint32_t>(
      m_reader.ReadData(buffer.get(), std::min(section.length, bufferSize)));
  while (true) {
    m_outcome.address = writeAddress;
    m_outcome.requestLength = count;
    if (count == 0) {
      // The package ends inside this section's data: the checks before the loop saw it
      // whole, so it was cut since.
      DebugLine(L"write failed\n");
      PackageChanged(UPGRADE_MSG_WRITE_ERROR);
      return false;
    }
    DebugLine(L"begin write data\n");
    ForgetThreadDriverFailure();
    if (BootWrite(m_device, buffer.get(), count, writeAddress, section.areaType) != DEV_OK) {
      Fail(m_outcome, UPGRADE_MSG_WRITE_ERROR, RunStage::Write);
      return false;
    }
    const auto sent = std::chrono::steady_clock::now();
    DebugLine(L"write end, get write state\n");
    std::uint32_t nextCount = 0;
    // The written total still excludes the block just sent, hence the extra count. With 10000
    // bytes in blocks of 4096, the reads ask for 4096, 4096 and 1808, and after the last one
    // nothing is read.
    if (written + count < section.length) {
      const std::uint32_t want = std::min(section.length - written - count, bufferSize);
      nextCount = static_cast<std::uint32_t>(m_reader.ReadData(buffer.get(), want));
    }
    // A read-ahead that got nothing is acted on only in the next round, so the block already sent
    // is verified and counted first.
    if (!BlockVerified(sent)) {
      DebugLine(L"write failed\n");
      return false;
    }
    DebugLine(L"get state success, write successfully\n");
    written += count;
    writeAddress += count;
    m_outcome.bytesWritten += count;
    Report(WritePercent(m_basePercent, written, section.length, weight));
    if (written >= section.length) return true;
    count = nextCount;
  }
}

bool SectionProgrammer::BlockVerified(std::chrono::steady_clock::time_point sent) {
  for (int attempt = 0; attempt < STATUS_POLL_ATTEMPTS; ++attempt) {
    // The first wait counts from the end of the write, so time spent reading ahead is part of it;
    // later attempts wait the full delay.
    if (attempt == 0) {
      host::SleepSince(sent, STATUS_POLL_DELAY_MS);
    } else {
      host::SleepMilliseconds(STATUS_POLL_DELAY_MS);
    }
    std::uint8_t status = 0;
    ForgetThreadDriverFailure();
    if (BootGetStatus(m_device, &status) == DEV_OK) {
      if (status == 0) return true;
      m_outcome.statusByte = status;
      Fail(m_outcome, UPGRADE_MSG_WRITE_ERROR, RunStage::Status);
      return false;
    }
    DebugLine(L"get state error\n");
  }
  // All three transfers failed, so no status byte is recorded, unlike the nonzero answer above.
  Fail(m_outcome, UPGRADE_MSG_WRITE_ERROR, RunStage::Status);
  return false;
}

void SectionProgrammer::IgnoredStatusRead() {
  std::uint8_t status = 0;
  BootGetStatus(m_device, &status);
}

void SectionProgrammer::Report(std::int32_t percent) {
  // After 41, a computed 40 is reported as 41 again; the notification goes out even when the
  // number has not moved.
  percent = std::max(percent, m_lastReported);
  m_lastReported = percent;
  m_upgrade.SetPercent(percent);
  m_upgrade.Notify(UPGRADE_MSG_PROGRESS, percent);
}

}  // namespace velora::run
