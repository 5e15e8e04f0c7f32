// CUpgrade::Run: checks the package again, opens the device, makes sure the package is built
// for its product, then per section erases the range, hands over the section information
// and writes the data block by block, verifying each block through the status byte.
#include <algorithm>
#include <memory>
#include <new>

#include "engine/DeviceSession.h"
#include "engine/Progress.h"
#include "engine/Upgrade.h"
#include "engine/boot/BootCommands.h"
#include "engine/host/Diagnostics.h"
#include "engine/host/Threads.h"
#include "engine/package/FirmwarePackage.h"

namespace velora {

namespace {

using host::DebugLine;

inline constexpr std::uint32_t ERASE_CHUNK_SIZE = 4096;
inline constexpr int STATUS_POLL_ATTEMPTS = 3;
inline constexpr std::uint32_t STATUS_POLL_DELAY_MS = 10;

enum class Outcome { Success, EraseFailure, WriteFailure, PackageChanged };

struct RunEnding {
  UpgradeMsgType finalEvent;
  std::int32_t result;
};

// The section loop of one run. Holds what the loop needs; owns nothing.
class SectionProgrammer {
 public:
  SectionProgrammer(CUpgrade& upgrade, FirmwarePackage& package, CDfuDevice* device,
                    const ProductReply& product, const PackageSummary& summary)
      : m_upgrade(upgrade),
        m_package(package),
        m_device(device),
        m_product(product),
        m_summary(summary) {}

  Outcome ProgramAll() {
    // A block size of 0 could never write a byte: found before anything is erased.
    if ((m_summary.writesArea1 && BlockSizeOf(1) == 0) ||
        (m_summary.writesArea2 && BlockSizeOf(2) == 0)) {
      return Outcome::WriteFailure;
    }
    m_package.RewindToSections();
    for (std::uint32_t index = 0; index < m_summary.header.sectionCount; ++index) {
      SectionHeader section{};
      if (!m_package.ReadSectionHeader(section)) return Outcome::EraseFailure;
      // The pre-walk refused such a header, so the file was rewritten since.
      if (SectionRefusal(section, section.length) != RunRefusal::None) {
        return Outcome::PackageChanged;
      }
      const Outcome outcome = ProgramSection(section);
      if (outcome != Outcome::Success) return outcome;
      m_basePercent += static_cast<std::int32_t>(WholePercent(section.length, m_summary.total));
    }
    // Everything was sent; it must be what the pre-walk checked, or the device now holds a
    // mix of two packages.
    if (m_package.Digest() != m_summary.digest) return Outcome::PackageChanged;
    return Outcome::Success;
  }

 private:
  // Block bytes of a written area, as the device reports them (32-bit arithmetic).
  std::uint32_t BlockSizeOf(std::uint32_t areaType) const {
    return (areaType == 1 ? m_product.blockKiB1 : m_product.blockKiB2) * 1024;
  }

  Outcome ProgramSection(const SectionHeader& section) {
    const double weight = SectionWeight(section.length, m_summary.total);
    if (!EraseRange(section, weight)) return Outcome::EraseFailure;
    BootSendSectionInfo(m_device, section.sectionInfo);
    IgnoredStatusRead();

    if (!IsWrittenArea(section.areaType)) {
      m_package.SkipData(section.length);
      Report(SkippedPercent(m_basePercent, weight));
      return Outcome::Success;
    }
    return WriteData(section, BlockSizeOf(section.areaType), weight);
  }

  // Erases [address, address + length) in chunks of at most ERASE_CHUNK_SIZE. The end is
  // computed in 64 bits so that a range reaching past 4 GiB is still erased in full.
  bool EraseRange(const SectionHeader& section, double weight) {
    const std::uint64_t start = section.address;
    const std::uint64_t end = start + section.length;
    for (std::uint64_t pos = start; pos < end;) {
      const auto chunk =
          static_cast<std::uint32_t>(std::min<std::uint64_t>(end - pos, ERASE_CHUNK_SIZE));
      if (BootErase(m_device, static_cast<std::uint32_t>(pos), chunk, section.areaType) != DEV_OK) {
        return false;
      }
      IgnoredStatusRead();
      pos += chunk;
      Report(ErasePercent(m_basePercent, static_cast<std::uint32_t>(pos - start), section.length,
                          weight));
    }
    return true;
  }

  Outcome WriteData(const SectionHeader& section, std::uint32_t blockSize, double weight) {
    if (section.length == 0) return Outcome::Success;
    if (blockSize == 0) return Outcome::WriteFailure;
    // No read is ever longer than the section, so a larger block is never needed.
    const std::uint32_t bufferSize = std::min(blockSize, section.length);
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[bufferSize]);
    if (!buffer) return Outcome::WriteFailure;

    std::uint32_t writeAddress = section.address;
    std::uint32_t written = 0;
    while (written < section.length) {
      const std::uint32_t want = std::min(section.length - written, bufferSize);
      const auto count = static_cast<std::uint32_t>(m_package.ReadData(buffer.get(), want));
      if (count == 0) {
        // The package ends inside this section's data.
        DebugLine(L"write failed\n");
        return Outcome::WriteFailure;
      }
      DebugLine(L"begin write data\n");
      if (BootWrite(m_device, buffer.get(), count, writeAddress, section.areaType) != DEV_OK) {
        return Outcome::WriteFailure;
      }
      DebugLine(L"write end, get write state\n");
      if (!BlockVerified()) {
        DebugLine(L"write failed\n");
        return Outcome::WriteFailure;
      }
      DebugLine(L"get state success, write successfully\n");
      written += count;
      writeAddress += count;
      Report(WritePercent(m_basePercent, written, section.length, weight));
    }
    return Outcome::Success;
  }

  // The status byte after a write: a failed transfer is retried, a byte is final at once.
  bool BlockVerified() {
    for (int attempt = 0; attempt < STATUS_POLL_ATTEMPTS; ++attempt) {
      host::SleepMilliseconds(STATUS_POLL_DELAY_MS);
      std::uint8_t status = 0;
      if (BootGetStatus(m_device, &status) == DEV_OK) return status == 0;
      DebugLine(L"get state error\n");
    }
    return false;
  }

  // The bootloader expects a status read after an erase and after the section information;
  // what it answers there is not used.
  void IgnoredStatusRead() {
    std::uint8_t status = 0;
    BootGetStatus(m_device, &status);
  }

  // Truncation can make a value come out below the one before it (a tiny section's write
  // share rounds to 0 after its erase share was raised to 1): progress never goes back.
  void Report(std::int32_t percent) {
    percent = std::max(percent, m_lastReported);
    m_lastReported = percent;
    m_upgrade.SetPercent(percent);
    m_upgrade.Notify(UPGRADE_MSG_PROGRESS, percent);
  }

  CUpgrade& m_upgrade;
  FirmwarePackage& m_package;
  CDfuDevice* m_device;
  const ProductReply m_product;
  const PackageSummary& m_summary;
  std::int32_t m_basePercent = 0;
  std::int32_t m_lastReported = 0;
};

UpgradeMsgType FinalEventOf(Outcome outcome) {
  switch (outcome) {
    case Outcome::Success: return UPGRADE_MSG_OK;
    case Outcome::EraseFailure: return UPGRADE_MSG_ERASE_ERROR;
    case Outcome::WriteFailure: return UPGRADE_MSG_WRITE_ERROR;
    case Outcome::PackageChanged: return UPGRADE_MSG_FILE_ERROR;
  }
  return UPGRADE_MSG_WRITE_ERROR;
}

// Everything but the final event. Device and file are released before it returns, on every
// path: the device first (it is declared last), then the file.
RunEnding RunStages(CUpgrade& upgrade) {
  FirmwarePackage package;
  if (!package.Open(upgrade.FilePath())) return {UPGRADE_MSG_FILE_ERROR, -1};
  PackageSummary summary;
  if (!package.Walk(summary, WalkMode::ForRun)) return {UPGRADE_MSG_FILE_ERROR, -1};
  // Structurally valid, yet flashing it would erase what cannot be written back.
  if (summary.refusal != RunRefusal::None) return {UPGRADE_MSG_FILE_ERROR, -1};

  DeviceSession device;
  if (!device.Open(upgrade.DevicePath())) return {UPGRADE_MSG_DEVICE_ERROR, -1};
  ProductReply product{};
  if (BootGetProduct(device.Get(), &product) != DEV_OK ||
      product.productId != summary.header.productId) {
    return {UPGRADE_MSG_FILE_ERROR, -1};
  }

  SectionProgrammer programmer(upgrade, package, device.Get(), product, summary);
  const Outcome outcome = programmer.ProgramAll();

  DebugLine(L"write finish, close usb device\n");
  device.Close();
  package.Close();
  DebugLine(L"close usb device success\n");
  return {FinalEventOf(outcome), 0};
}

}  // namespace

std::int32_t CUpgrade::Run() {
  {
    // upgrade_Start claimed the context already; a thread entry started by other means
    // claims it here, so that a close during the run only marks it.
    std::lock_guard guard(m_stateLock);
    m_running = true;
  }
  const RunEnding ending = RunStages(*this);
  Notify(ending.finalEvent, 0);
  // The receiver may have closed the context inside the final event or from another thread
  // since; whoever comes last destroys it, and nothing of it is touched afterwards.
  bool closed = false;
  {
    std::lock_guard guard(m_stateLock);
    m_running = false;
    closed = m_closed;
  }
  if (closed) delete this;
  return ending.result;
}

}  // namespace velora
