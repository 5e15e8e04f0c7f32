// Package: one firmware package as a command sees it, read once. It is made from a file the
// caller opened (the command line opens its files itself) or from a path, and gives everything
// the front ends and the runs ask of a package: the walk's verdict, the run's refusals and the
// warnings (all with the device's view of an address and an area type), the sections, the size,
// the product and the SHA-256 of the file's bytes.
//
// The file is read in one pass, front to back: the walk reads instead of seeking and every
// byte goes into the SHA-256 as it passes. A package of at most MEMORY_BOUND bytes is kept in
// memory and the file is closed: every run of the command sends exactly the bytes that were
// hashed and checked, however the file changes meanwhile. A larger one (no device holds that
// much, but the format allows it) stays open: runs read it again, each through its own source,
// and the run's digest check fails a run whose bytes changed.
//
// Immutable once made: any number of runs on any threads may share one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/host/BinaryFile.h"
#include "engine/package/FirmwarePackage.h"
#include "engine/package/PackageReport.h"
#include "engine/package/PackageSource.h"

namespace velora {

class Package {
 public:
  // The device holds at most 16 MiB per area type; a package four times that is still kept.
  static constexpr std::uint64_t MEMORY_BOUND = std::uint64_t{64} << 20;

  // Reads the open `file` (taken over) from its start. Never null; a file that cannot be read
  // gives a package whose report says so.
  static std::shared_ptr<const Package> Read(host::BinaryFile file,
                                             std::uint64_t memoryBound = MEMORY_BOUND);
  // Opens `path` for binary reading and reads it as above.
  static std::shared_ptr<const Package> ReadPath(const wchar_t* path,
                                                 std::uint64_t memoryBound = MEMORY_BOUND);

  Package(const Package&) = delete;
  Package& operator=(const Package&) = delete;

  // The walk's findings: verdict, sections (the first MAX_LISTED_SECTIONS), refusals, warnings.
  const PackageReport& Report() const { return m_report; }
  bool Valid() const { return m_report.Valid(); }
  std::uint64_t Size() const { return m_report.fileSize; }
  std::uint32_t ProductId() const { return m_report.header.productId; }
  // Of every byte of the file, read in its one pass. Complete unless reading failed midway.
  const std::array<std::uint8_t, 32>& Sha256() const { return m_sha256; }
  bool Sha256Complete() const { return m_sha256Complete; }
  // What a run needs of a valid package, with the digest of the bytes it will send.
  const PackageSummary& Summary() const { return m_summary; }
  // Whether the bytes are held in memory (false: runs read the open file).
  bool InMemory() const { return m_inMemory; }

  // A source of the package's bytes for one run: reads through it need no lock of the
  // caller's. It must not outlive the package.
  std::unique_ptr<PackageSource> OpenSource() const;

 private:
  class FileReader;
  Package() = default;
  void ReadAll(std::uint64_t size);
  void Stream(std::uint64_t size);
  void Finish(const PackageReport& report, std::uint64_t digest);

  PackageReport m_report;
  PackageSummary m_summary;
  std::array<std::uint8_t, 32> m_sha256{};
  bool m_sha256Complete = false;
  bool m_inMemory = false;
  std::vector<std::uint8_t> m_bytes;  // the whole file, when in memory
  // The open file of a package kept on disk; runs take turns at it (position and read).
  mutable std::mutex m_fileLock;
  mutable host::BinaryFile m_file;
};

}  // namespace velora
