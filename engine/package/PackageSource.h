// Where the package walk reads a package from: a file the engine holds open
// (engine/package/FileSource.h), or bytes in memory (the tests and the fuzz target walk
// buffers without a file).
#pragma once

#include <cstddef>
#include <cstdint>

namespace velora {

class PackageSource {
 public:
  virtual ~PackageSource() = default;
  // The package's size in bytes, fixed when the source was made. Nothing past it is read.
  virtual std::uint64_t Size() const = 0;
  // Reads up to `size` bytes from `offset`; returns how many came back (fewer at the end).
  virtual std::size_t ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t size) = 0;
};

// Bytes in memory, not copied: they must outlive the source.
class MemorySource final : public PackageSource {
 public:
  MemorySource(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
  std::uint64_t Size() const override { return m_size; }
  std::size_t ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t size) override;

 private:
  const std::uint8_t* m_data;
  std::size_t m_size;
};

}  // namespace velora
