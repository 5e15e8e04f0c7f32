// The section loop of a run: per section the erase, the section information and the data
// written block by block, each block verified through the status byte, with progress.
#pragma once

#include <chrono>
#include <cstdint>

#include "engine/RunOutcome.h"
#include "engine/Upgrade.h"
#include "engine/package/PackageReader.h"
#include "engine/run/RunState.h"

namespace velora::run {

// Holds what the loop needs; owns nothing.
class SectionProgrammer {
 public:
  SectionProgrammer(CUpgrade& upgrade, RunState& run, RunOutcome& outcome);

  // Erases, hands over the section information and writes each section in file order; the
  // outcome says where it stopped.
  void ProgramAll();

 private:
  void PackageChanged(UpgradeMsgType event);

  bool ProgramSection(std::uint32_t index, const SectionHeader& section);

  // Erases [address, address + length) in chunks of at most ERASE_CHUNK_SIZE. The end is
  // computed in 64 bits so that a range reaching past 4 GiB is still erased in full.
  bool EraseRange(const SectionHeader& section, double weight);

  // Writes the data block by block. While the device takes its time over a block, the next
  // one is read (and hashed) into the same buffer, which the write has already handed over:
  // the host's work overlaps the wait instead of adding to it, and the wire sees the same
  // requests in the same order.
  bool WriteData(const SectionHeader& section, std::uint32_t blockSize, double weight);

  // The status byte after a write: a failed transfer is retried, a byte is final at once.
  bool BlockVerified(std::chrono::steady_clock::time_point sent);

  // The bootloader expects a status read after an erase and after the section information;
  // what it answers there is not used.
  void IgnoredStatusRead();

  // Truncation can make a value come out below the one before it (a tiny section's write
  // share rounds to 0 after its erase share was raised to 1): progress never goes back.
  void Report(std::int32_t percent);

  CUpgrade& m_upgrade;
  PackageReader m_reader;
  CDfuDevice* m_device;
  const ProductReply m_product;
  const PackageSummary& m_summary;
  RunOutcome& m_outcome;
  std::int32_t m_basePercent = 0;
  std::int32_t m_lastReported = 0;
};

}  // namespace velora::run
