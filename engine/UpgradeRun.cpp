// CUpgrade::Run: checks the package again, opens the device, makes sure the package is built
// for its product and that the transport can carry every request it needs, then per section
// erases the range, hands over the section information and writes the data block by block,
// verifying each block through the status byte.
#include <algorithm>
#include <chrono>
#include <memory>
#include <new>

#include "engine/DeviceSession.h"
#include "engine/Progress.h"
#include "engine/RunDetail.h"
#include "engine/Upgrade.h"
#include "engine/boot/BootCommands.h"
#include "engine/host/Diagnostics.h"
#include "engine/host/Threads.h"
#include "engine/package/FileSource.h"
#include "engine/package/FirmwarePackage.h"
#include "engine/package/Package.h"
#include "engine/package/PackageReader.h"

namespace velora {

namespace {

using host::DebugLine;

inline constexpr std::uint32_t ERASE_CHUNK_SIZE = 4096;
inline constexpr int STATUS_POLL_ATTEMPTS = 3;
inline constexpr std::uint32_t STATUS_POLL_DELAY_MS = 10;

// Block bytes of a written area, as the device reports them (32-bit arithmetic).
std::uint32_t BlockSizeOf(const ProductReply& product, std::uint32_t areaType) {
  return (areaType == 1 ? product.blockKiB1 : product.blockKiB2) * 1024;
}

PackageProblem ProblemOf(RunRefusal refusal) {
  switch (refusal) {
    case RunRefusal::None: return PackageProblem::None;
    case RunRefusal::DataCutShort: return PackageProblem::DataCutShort;
    case RunRefusal::BeyondAddressWindow: return PackageProblem::BeyondAddressWindow;
    case RunRefusal::AreaTypeHighBits: return PackageProblem::AreaTypeHighBits;
  }
  return PackageProblem::Malformed;
}

void NoteSection(RunOutcome& outcome, std::uint32_t index, const SectionHeader& section) {
  outcome.section = index;
  outcome.address = section.address;
  outcome.areaType = section.areaType;
}

void ForgetSection(RunOutcome& outcome) {
  outcome.section.reset();
  outcome.address = 0;
  outcome.areaType = 0;
}

// A run that ends with `event` at `stage`; the transport's failure of this thread, if the
// operation that just failed met one.
void Fail(RunOutcome& outcome, UpgradeMsgType event, RunStage stage) {
  outcome.finalEvent = event;
  outcome.stage = stage;
  if (!outcome.failure) outcome.failure = TakeThreadDriverFailure();
}

// What one run holds from the package check to the finish. Device and file are released
// by its destructor on every path: the device first (it is declared last), then the file.
class RunState {
 public:
  explicit RunState(RunOutcome& outcome) : m_outcome(outcome) { ForgetThreadDriverFailure(); }

  // Steps 1 to 6 and the capability check: true when the section loop may begin. Nothing is
  // erased or written here.
  // The package is `packageObject` when the context is bound to one (read once by the
  // command that made it), else the file at `packagePath`, opened and walked here.
  bool Prepare(const wchar_t* packagePath, const Package* packageObject,
               const wchar_t* devicePath) {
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
      Fail(m_outcome, UPGRADE_MSG_FILE_ERROR, RunStage::ProductQuery);
      return false;
    }
    product = reply;
    m_outcome.product = reply;
    if (reply.productId != summary.header.productId) {
      Fail(m_outcome, UPGRADE_MSG_FILE_ERROR, RunStage::ProductMismatch);
      return false;
    }
    return CheckRequests();
  }

  FirmwarePackage package;                // the file at the context's path, held for the run
  std::unique_ptr<PackageSource> source;  // where the run reads the package's bytes
  PackageSummary summary;
  ProductReply product{};
  DeviceSession device;

 private:
  bool OpenPackage(const wchar_t* packagePath) {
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

  bool TakePackage(const Package& packageObject) {
    if (!packageObject.Valid()) {
      m_outcome.packageProblem = packageObject.Report().Unreadable() ? PackageProblem::CannotOpen
                                                                     : PackageProblem::Malformed;
      return false;
    }
    summary = packageObject.Summary();
    source = packageObject.OpenSource();
    return true;
  }

  // One pass over the section headers (data is sought over): every erase and write request
  // the sections need, asked of the transport, and the block size of every written area.
  bool CheckRequests() {
    std::uint64_t offset = PACKAGE_HEADER_SIZE;
    for (std::uint32_t index = 0; index < summary.header.sectionCount; ++index) {
      std::uint8_t bytes[SECTION_HEADER_SIZE];
      if (source->ReadAt(offset, bytes, sizeof bytes) != sizeof bytes) break;  // changed since
      const SectionHeader section = DecodeSectionHeader(bytes);
      offset += SECTION_HEADER_SIZE + std::uint64_t{section.length};
      NoteSection(m_outcome, index, section);
      if (!CanCarrySection(section)) return false;
    }
    ForgetSection(m_outcome);
    return true;
  }

  bool CanCarrySection(const SectionHeader& section) {
    if (section.length == 0) return true;
    const std::uint64_t end = std::uint64_t{section.address} + section.length;
    for (std::uint64_t pos = section.address; pos < end; pos += ERASE_CHUNK_SIZE) {
      if (!CanCarry(EraseRequest(static_cast<std::uint32_t>(pos), section.areaType),
                    UPGRADE_MSG_ERASE_ERROR)) {
        return false;
      }
    }
    if (!IsWrittenArea(section.areaType)) return true;
    const std::uint32_t blockSize = BlockSizeOf(product, section.areaType);
    if (blockSize == 0) {
      // A block size of 0 could never write a byte.
      m_outcome.capabilityProblem = CapabilityProblem::ZeroBlockSize;
      Fail(m_outcome, UPGRADE_MSG_WRITE_ERROR, RunStage::Capability);
      return false;
    }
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

  bool CanCarry(const TransferRequest& request, UpgradeMsgType event) {
    ForgetThreadDriverFailure();
    if (BootCanCarry(device.Get(), request) == DEV_OK) return true;
    m_outcome.capabilityProblem = CapabilityProblem::RefusedByPlatform;
    m_outcome.address = (static_cast<std::uint32_t>(request.value & 0xFF) << 16) | request.index;
    m_outcome.requestLength = request.length;
    Fail(m_outcome, event, RunStage::Capability);
    return false;
  }

  RunOutcome& m_outcome;
};

// The section loop of one run. Holds what the loop needs; owns nothing.
class SectionProgrammer {
 public:
  SectionProgrammer(CUpgrade& upgrade, RunState& run, RunOutcome& outcome)
      : m_upgrade(upgrade),
        m_reader(*run.source),
        m_device(run.device.Get()),
        m_product(run.product),
        m_summary(run.summary),
        m_outcome(outcome) {}

  void ProgramAll() {
    PackageHeader header{};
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
    m_outcome.packageSha256 = m_reader.FinishSha256();
    m_outcome.packageSha256Complete = true;
  }

 private:
  void PackageChanged(UpgradeMsgType event) {
    m_outcome.finalEvent = event;
    m_outcome.stage = RunStage::PackageChanged;
  }

  bool ProgramSection(std::uint32_t index, const SectionHeader& section) {
    const double weight = SectionWeight(section.length, m_summary.total);
    const std::uint32_t sections = m_summary.header.sectionCount;
    m_upgrade.SetPhase({RunPhase::Step::Erasing, index, sections});
    if (!EraseRange(section, weight)) return false;
    ForgetThreadDriverFailure();
    if (BootSendSectionInfo(m_device, section.sectionInfo) != DEV_OK) {
      // Devices may not examine it, so the run goes on; but it is not kept silent.
      m_outcome.warnings.push_back(
          {RunWarning::Kind::SectionInfoRefused, index, TakeThreadDriverFailure()});
    }
    IgnoredStatusRead();

    if (!IsWrittenArea(section.areaType)) {
      m_reader.SkipData(section.length);
      Report(SkippedPercent(m_basePercent, weight));
      return true;
    }
    m_upgrade.SetPhase({RunPhase::Step::Writing, index, sections});
    return WriteData(section, BlockSizeOf(m_product, section.areaType), weight);
  }

  // Erases [address, address + length) in chunks of at most ERASE_CHUNK_SIZE. The end is
  // computed in 64 bits so that a range reaching past 4 GiB is still erased in full.
  bool EraseRange(const SectionHeader& section, double weight) {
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

  // Writes the data block by block. While the device takes its time over a block, the next
  // one is read (and hashed) into the same buffer, which the write has already handed over:
  // the host's work overlaps the wait instead of adding to it, and the wire sees the same
  // requests in the same order.
  bool WriteData(const SectionHeader& section, std::uint32_t blockSize, double weight) {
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
      if (written + count < section.length) {
        const std::uint32_t want = std::min(section.length - written - count, bufferSize);
        nextCount = static_cast<std::uint32_t>(m_reader.ReadData(buffer.get(), want));
      }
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

  // The status byte after a write: a failed transfer is retried, a byte is final at once.
  bool BlockVerified(std::chrono::steady_clock::time_point sent) {
    for (int attempt = 0; attempt < STATUS_POLL_ATTEMPTS; ++attempt) {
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
    Fail(m_outcome, UPGRADE_MSG_WRITE_ERROR, RunStage::Status);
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
  PackageReader m_reader;
  CDfuDevice* m_device;
  const ProductReply m_product;
  const PackageSummary& m_summary;
  RunOutcome& m_outcome;
  std::int32_t m_basePercent = 0;
  std::int32_t m_lastReported = 0;
};

// Everything but the final event. Device and file are released before it returns, on every
// path.
RunOutcome RunStages(CUpgrade& upgrade) {
  RunOutcome outcome;
  RunState run(outcome);
  const bool ready =
      run.Prepare(upgrade.FilePath(), upgrade.PackageObject().get(), upgrade.DevicePath());
  // A request the transport cannot carry is found before anything is erased, yet the run
  // ends through its finish, as the section loop's failures do.
  if (!ready && outcome.stage != RunStage::Capability) return outcome;
  if (ready) {
    SectionProgrammer programmer(upgrade, run, outcome);
    programmer.ProgramAll();
  }

  DebugLine(L"write finish, close usb device\n");
  run.device.Close();
  run.source.reset();
  run.package.Close();
  DebugLine(L"close usb device success\n");
  return outcome;
}

// A run that ended before the section loop returns -1 from Run; one that went through the
// finish returns 0.
bool EndedBeforeTheLoop(const RunOutcome& outcome) {
  switch (outcome.stage) {
    case RunStage::Package:
    case RunStage::Open:
    case RunStage::ProductQuery:
    case RunStage::ProductMismatch: return true;
    default: return false;
  }
}

}  // namespace

RunOutcome CheckRunReadiness(const wchar_t* devicePath, const wchar_t* packagePath) {
  return CheckRunReadiness(devicePath, *Package::ReadPath(packagePath));
}

RunOutcome CheckRunReadiness(const wchar_t* devicePath, const Package& package) {
  RunOutcome outcome;
  RunState run(outcome);
  run.Prepare(nullptr, &package, devicePath);
  return outcome;
}

std::int32_t CUpgrade::Run() {
  {
    // upgrade_Start claimed the context already; a thread entry started by other means
    // claims it here, so that a close during the run only marks it.
    std::lock_guard guard(m_stateLock);
    m_running = true;
  }
  SetPhase({});
  m_outcome = RunStages(*this);
  const UpgradeMsgType finalEvent = m_outcome.finalEvent;
  const std::int32_t result = EndedBeforeTheLoop(m_outcome) ? -1 : 0;
  Notify(finalEvent, 0);
  // The receiver may have closed the context inside the final event or from another thread
  // since; whoever comes last destroys it, and nothing of it is touched afterwards.
  bool closed = false;
  {
    std::lock_guard guard(m_stateLock);
    m_running = false;
    closed = m_closed;
  }
  if (closed) delete this;
  return result;
}

}  // namespace velora
