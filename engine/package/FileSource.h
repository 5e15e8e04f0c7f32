// A package source over a file the engine holds open through host::BinaryFile.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/host/BinaryFile.h"
#include "engine/package/PackageSource.h"

namespace velora {

// An open file of `size` bytes. Reads that follow each other need no seek: a seek drops the
// file's buffer, which long runs of empty sections would pay for at every header.
class FileSource final : public PackageSource {
 public:
  FileSource(host::BinaryFile& file, std::uint64_t size) : m_file(file), m_size(size) {}
  std::uint64_t Size() const override { return m_size; }
  std::size_t ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t size) override;

 private:
  host::BinaryFile& m_file;
  std::uint64_t m_size;
  std::uint64_t m_position = 0;
  bool m_positioned = false;  // m_position is where the file stands
};

}  // namespace velora
