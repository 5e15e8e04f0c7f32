#include "cli/SystemFile.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "base/Utf8.h"

namespace velora::cli {

bool SystemFile::Open(const std::string& path, Mode mode, std::string& error) {
  Close();
  const auto wide = Utf8ToWide(path);
  if (!wide) {
    error = "the name is not valid text";
    return false;
  }
  m_fd = mode == Mode::Append
             ? _wopen(wide->c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT,
                      _S_IREAD | _S_IWRITE)
             : _wopen(wide->c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (m_fd < 0) error = std::strerror(errno);
  return m_fd >= 0;
}

void SystemFile::Close() {
  if (m_fd >= 0) _close(m_fd);
  m_fd = -1;
}

long SystemFile::Read(void* buffer, unsigned size, std::string& error) {
  const int got = _read(m_fd, buffer, size);
  if (got < 0) error = std::strerror(errno);
  return got;
}

bool SystemFile::Rewind(std::string& error) {
  if (_lseeki64(m_fd, 0, SEEK_SET) == 0) return true;
  error = std::strerror(errno);
  return false;
}

bool SystemFile::WriteAllAndSync(const char* data, std::size_t size, std::string& error) {
  std::size_t written = 0;
  while (written < size) {
    const int done = _write(m_fd, data + written, static_cast<unsigned>(size - written));
    if (done <= 0) {
      error = std::strerror(done < 0 ? errno : EIO);
      return false;
    }
    written += static_cast<std::size_t>(done);
  }
  if (_commit(m_fd) == 0) return true;
  error = std::strerror(errno);
  return false;
}

}  // namespace velora::cli
