// Read-only binary file opened by a wide-character path; closed by its destructor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace velora::host {

enum class OpenResult {
  Opened,
  CannotOpen,      // missing, not permitted, a directory, or a path that names no file
  NotRegularFile,  // a pipe, a FIFO, a terminal or a device node: never opened for reading
};

class BinaryFile {
 public:
  BinaryFile() = default;
  ~BinaryFile() { Close(); }
  BinaryFile(const BinaryFile&) = delete;
  BinaryFile& operator=(const BinaryFile&) = delete;
  BinaryFile(BinaryFile&& other) noexcept : m_file(other.m_file) { other.m_file = nullptr; }
  BinaryFile& operator=(BinaryFile&& other) noexcept;

  // Opens `path` for binary reading; anything but a regular file is refused.
  OpenResult Open(const wchar_t* path);
  // Takes over `descriptor`, a file the caller opened for reading (the command line opens its
  // files itself, by names the engine's wide paths cannot always spell). It is closed by this
  // object from now on, also when it is refused: anything but a regular file is.
  OpenResult Adopt(int descriptor);
  bool IsOpen() const { return m_file != nullptr; }
  // Reads up to `size` bytes; returns how many came back (0 at the end or on error).
  std::size_t Read(void* buffer, std::size_t size);
  // Moves the position forward by `count` bytes; past the end is not an error.
  void SeekForward(std::uint32_t count);
  // Moves the position to `offset` from the start. False when it did not move.
  bool SeekTo(std::uint64_t offset);
  // The file's size in bytes; false when it cannot be told.
  bool Size(std::uint64_t& size) const;
  void Close();

 private:
  std::FILE* m_file = nullptr;
};

}  // namespace velora::host
