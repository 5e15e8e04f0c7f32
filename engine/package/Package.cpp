#include "engine/package/Package.h"

#include <algorithm>
#include <utility>

#include "base/Sha256.h"
#include "engine/package/PackageDigest.h"
#include "engine/package/PackageWalk.h"

namespace velora {
namespace {

// The walk's source for a package that stays on disk: it only ever moves forward, reading
// (and hashing) what lies between two reads instead of seeking over it, so that the walk and
// the SHA-256 take one pass.
class ForwardHashingSource final : public PackageSource {
 public:
  ForwardHashingSource(host::BinaryFile& file, std::uint64_t size, base::Sha256& sha)
      : m_file(file), m_size(size), m_sha(sha) {}
  std::uint64_t Size() const override { return m_size; }

  std::size_t ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t size) override {
    if (offset < m_position) return 0;  // the walk never goes back
    if (!Consume(offset - m_position)) return 0;
    return Take(buffer, static_cast<std::size_t>(std::min<std::uint64_t>(size, m_size - offset)));
  }

  // Reads what follows the walk's last read, so that the hash covers the whole file.
  bool ReadToEnd() { return Consume(m_size - m_position) && !m_broken; }

 private:
  std::size_t Take(std::uint8_t* buffer, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t got = m_file.Read(buffer, size);
    m_sha.Update(buffer, got);
    m_position += got;
    if (got < size) m_broken = true;
    return got;
  }

  bool Consume(std::uint64_t count) {
    std::uint8_t chunk[65536];
    while (count > 0 && !m_broken) {
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(count, sizeof chunk));
      count -= Take(chunk, want);
    }
    return count == 0;
  }

  host::BinaryFile& m_file;
  std::uint64_t m_size;
  base::Sha256& m_sha;
  std::uint64_t m_position = 0;
  bool m_broken = false;  // the file ended or failed before its size: nothing more is read
};

}  // namespace

// A run's reads of a package on disk: one position for all runs, so each read moves it under
// the package's lock.
class Package::FileReader final : public PackageSource {
 public:
  explicit FileReader(const Package& package) : m_package(package) {}
  std::uint64_t Size() const override { return m_package.m_report.fileSize; }
  std::size_t ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t size) override {
    if (offset >= Size()) return 0;
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(size, Size() - offset));
    std::lock_guard guard(m_package.m_fileLock);
    if (!m_package.m_file.SeekTo(offset)) return 0;
    return m_package.m_file.Read(buffer, count);
  }

 private:
  const Package& m_package;
};

std::shared_ptr<const Package> Package::Read(host::BinaryFile file, std::uint64_t memoryBound) {
  std::shared_ptr<Package> package(new Package());
  std::uint64_t size = 0;
  if (!file.IsOpen() || !file.Size(size)) {
    package->m_report.error.kind = WalkFailure::CannotOpen;
    return package;
  }
  package->m_file = std::move(file);
  package->m_file.SeekTo(0);
  if (size <= memoryBound) {
    package->ReadAll(size);
  } else {
    package->Stream(size);
  }
  return package;
}

std::shared_ptr<const Package> Package::ReadPath(const wchar_t* path, std::uint64_t memoryBound) {
  host::BinaryFile file;
  const host::OpenResult opened = file.Open(path);
  if (opened != host::OpenResult::Opened) {
    std::shared_ptr<Package> package(new Package());
    package->m_report.error.kind = opened == host::OpenResult::NotRegularFile
                                       ? WalkFailure::NotRegularFile
                                       : WalkFailure::CannotOpen;
    return package;
  }
  return Read(std::move(file), memoryBound);
}

void Package::ReadAll(std::uint64_t size) {
  m_bytes.resize(static_cast<std::size_t>(size));
  std::size_t got = 0;
  while (got < m_bytes.size()) {
    const std::size_t n = m_file.Read(m_bytes.data() + got, m_bytes.size() - got);
    if (n == 0) break;  // cut short since it was sized: what came is the package
    got += n;
  }
  m_bytes.resize(got);
  m_file.Close();
  m_inMemory = true;

  base::Sha256 sha;
  sha.Update(m_bytes.data(), m_bytes.size());
  m_sha256 = sha.Finish();
  m_sha256Complete = true;

  MemorySource source(m_bytes.data(), m_bytes.size());
  PackageDigest digest;
  WalkOptions options;
  options.digest = &digest;
  const PackageReport report = WalkPackage(source, options);
  Finish(report, digest.Value());
}

void Package::Stream(std::uint64_t size) {
  base::Sha256 sha;
  ForwardHashingSource source(m_file, size, sha);
  PackageDigest digest;
  WalkOptions options;
  options.digest = &digest;
  const PackageReport report = WalkPackage(source, options);
  m_sha256Complete = source.ReadToEnd();
  m_sha256 = sha.Finish();
  Finish(report, digest.Value());
}

void Package::Finish(const PackageReport& report, std::uint64_t digest) {
  m_report = report;
  if (m_report.Valid()) m_summary = SummarizeForRun(m_report, digest);
}

std::unique_ptr<PackageSource> Package::OpenSource() const {
  if (m_inMemory) return std::make_unique<MemorySource>(m_bytes.data(), m_bytes.size());
  return std::make_unique<FileReader>(*this);
}

}  // namespace velora
