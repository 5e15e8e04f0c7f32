#include "cli/SystemFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velora::cli {

bool SystemFile::Open(const std::string& path, Mode mode, std::string& error) {
  Close();
  if (mode == Mode::Append) {
    m_fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (m_fd < 0) error = std::strerror(errno);
    return m_fd >= 0;
  }
  if (mode == Mode::Locate) {
    m_fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (m_fd < 0) error = std::strerror(errno);
    return m_fd >= 0;
  }
  // Opened without blocking, so that a FIFO with no writer cannot hold the command up; only a
  // regular file is kept (and read blocking as usual).
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    error = S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : "not a regular file";
    ::close(fd);
    return false;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  m_fd = fd;
  return true;
}

void SystemFile::Close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

long SystemFile::Read(void* buffer, unsigned size, std::string& error) {
  for (;;) {
    const ssize_t got = ::read(m_fd, buffer, size);
    if (got >= 0) return static_cast<long>(got);
    if (errno != EINTR) {
      error = std::strerror(errno);
      return -1;
    }
  }
}

bool SystemFile::Rewind(std::string& error) {
  if (::lseek(m_fd, 0, SEEK_SET) == 0) return true;
  error = std::strerror(errno);
  return false;
}

bool SystemFile::WriteAllAndSync(const char* data, std::size_t size, std::string& error) {
  std::size_t written = 0;
  while (written < size) {
    const ssize_t done = ::write(m_fd, data + written, size - written);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      error = std::strerror(done < 0 ? errno : EIO);
      return false;
    }
    written += static_cast<std::size_t>(done);
  }
  // EINVAL: a pipe or a terminal, which hold nothing to flush to a disk.
  if (::fsync(m_fd) == 0 || errno == EINVAL) return true;
  error = std::strerror(errno);
  return false;
}

}  // namespace velora::cli
