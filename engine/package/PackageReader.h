// PackageReader: the run's pass through the package, front to back, after the walk has
// checked it. Every byte it reads goes into a SHA-256 of the whole file (what the device got,
// named in production records), and the bytes the walk fingerprinted (section headers and the
// data of written sections) into the same PackageDigest, so the run can tell whether the file
// changed between the walk and the pass.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/Sha256.h"
#include "engine/package/PackageDigest.h"
#include "engine/package/PackageFormat.h"
#include "engine/package/PackageSource.h"

namespace velora {

class PackageReader {
 public:
  // Reads through `source` (the open file, or a package's own bytes), which outlives the reader.
  explicit PackageReader(PackageSource& source) : m_source(source) {}

  // From the start of the file: reads the package header. False when it is short.
  bool Begin(PackageHeader& header);
  // Reads the next section header; false when it is short or has the wrong magic.
  bool ReadSectionHeader(SectionHeader& header);
  // Reads up to `size` bytes of a written section's data; returns how many came back.
  std::size_t ReadData(std::uint8_t* buffer, std::size_t size);
  // Reads past `length` bytes of data the run does not write (a file that ends first is no
  // error: such data is never sent).
  void SkipData(std::uint32_t length);
  // Reads what follows the last section, so that the SHA-256 covers the whole package.
  void ReadToEnd();

  std::uint64_t Digest() const { return m_digest.Value(); }
  // The SHA-256 of every byte read so far; call once, after the last read.
  std::array<std::uint8_t, 32> FinishSha256() { return m_sha.Finish(); }

 private:
  // Reads and hashes up to `size` bytes without keeping them; returns how many came back.
  std::uint64_t Consume(std::uint64_t size);

  std::size_t Read(std::uint8_t* buffer, std::size_t size);

  PackageSource& m_source;
  std::uint64_t m_offset = 0;
  base::Sha256 m_sha;
  PackageDigest m_digest;
};

}  // namespace velora
