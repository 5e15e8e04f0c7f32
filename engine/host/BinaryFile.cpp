/*
 * Owns one C stream and leaves the platform's part of the work to the functions of
 * BinaryFilePlatform. Open and Adopt close the held file first, so a refused file leaves the
 * object closed, not on the old one. A null m_file means closed: reads then give 0, SeekTo and
 * Size false.
 */
#include "engine/host/BinaryFile.h"

#include "engine/host/BinaryFilePlatform.h"

namespace velora::host {

OpenResult BinaryFile::Open(const wchar_t* path) {
  Close();
  if (path == nullptr || path[0] == L'\0') return OpenResult::CannotOpen;
  return OpenForBinaryRead(path, m_file);
}

BinaryFile& BinaryFile::operator=(BinaryFile&& other) noexcept {
  // Without this test a self-move would close the file and lose it.
  if (this != &other) {
    Close();
    m_file = other.m_file;
    other.m_file = nullptr;
  }
  return *this;
}

OpenResult BinaryFile::Adopt(int descriptor) {
  Close();
  if (descriptor < 0) return OpenResult::CannotOpen;
  return AdoptForBinaryRead(descriptor, m_file);
}

std::size_t BinaryFile::Read(void* buffer, std::size_t size) {
  if (m_file == nullptr || buffer == nullptr || size == 0) return 0;
  return std::fread(buffer, 1, size, m_file);
}

void BinaryFile::SeekForward(std::uint32_t count) {
  if (m_file != nullptr) Seek64(m_file, static_cast<std::int64_t>(count), SEEK_CUR);
}

bool BinaryFile::SeekTo(std::uint64_t offset) {
  return m_file != nullptr && Seek64(m_file, static_cast<std::int64_t>(offset), SEEK_SET);
}

bool BinaryFile::Size(std::uint64_t& size) const {
  return m_file != nullptr && FileSize(m_file, size);
}

void BinaryFile::Close() {
  if (m_file != nullptr) {
    std::fclose(m_file);
    m_file = nullptr;
  }
}

}  // namespace velora::host
