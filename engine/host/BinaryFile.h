// Read-only binary file opened by a wide-character path; closed by its destructor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace velora::host {

class BinaryFile {
 public:
  BinaryFile() = default;
  ~BinaryFile() { Close(); }
  BinaryFile(const BinaryFile&) = delete;
  BinaryFile& operator=(const BinaryFile&) = delete;

  // Opens `path` for binary reading. False when it cannot be opened or is not a regular file.
  bool Open(const wchar_t* path);
  bool IsOpen() const { return m_file != nullptr; }
  // Reads up to `size` bytes; returns how many came back (0 at the end or on error).
  std::size_t Read(void* buffer, std::size_t size);
  // Moves the position forward by `count` bytes; past the end is not an error.
  void SeekForward(std::uint32_t count);
  // Moves the position to `offset` from the start.
  void SeekTo(std::uint64_t offset);
  // The file's size in bytes; false when it cannot be told.
  bool Size(std::uint64_t& size) const;
  void Close();

 private:
  std::FILE* m_file = nullptr;
};

}  // namespace velora::host
