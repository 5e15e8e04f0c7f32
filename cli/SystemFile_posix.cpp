#include "cli/SystemFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace velora::cli {
namespace {

// Opened for reading too, to see whether the last line ends (a file that may only be written
// is appended to without that look), and without blocking, so that a FIFO cannot hold the
// command up before it is refused.
int OpenForAppending(const std::string& path, std::string& error) {
  int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd < 0 && errno == EACCES) {
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
  }
  if (fd < 0) {
    error = std::strerror(errno);
    return -1;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !(S_ISREG(info.st_mode) || S_ISCHR(info.st_mode))) {
    error = "not a regular file";
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// Appends take turns between programs (an advisory lock that every velora takes).
class AppendTurn {
 public:
  explicit AppendTurn(int fd) : m_fd(fd) {
    int result = 0;
    do {
      result = ::flock(m_fd, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    m_held = result == 0;
  }
  ~AppendTurn() {
    if (m_held) ::flock(m_fd, LOCK_UN);
  }
  AppendTurn(const AppendTurn&) = delete;
  AppendTurn& operator=(const AppendTurn&) = delete;
  bool Held() const { return m_held; }

 private:
  int m_fd;
  bool m_held = false;
};

bool WriteAll(int fd, const char* data, std::size_t size, std::string& error) {
  std::size_t written = 0;
  while (written < size) {
    const ssize_t done = ::write(fd, data + written, size - written);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      error = std::strerror(done < 0 ? errno : EIO);
      return false;
    }
    written += static_cast<std::size_t>(done);
  }
  return true;
}

}  // namespace

bool SystemFile::Open(const std::string& path, Mode mode, std::string& error) {
  Close();
  if (mode == Mode::Append) {
    m_fd = OpenForAppending(path, error);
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

bool SystemFile::AppendWhole(const char* data, std::size_t size, std::string& error) {
  struct stat info {};
  if (::fstat(m_fd, &info) != 0) {
    error = std::strerror(errno);
    return false;
  }
  if (!S_ISREG(info.st_mode)) return WriteAll(m_fd, data, size, error);  // /dev/null

  const AppendTurn turn(m_fd);
  if (!turn.Held() || ::fstat(m_fd, &info) != 0) {
    error = std::strerror(errno);
    return false;
  }
  const off_t before = info.st_size;
  char last = '\n';
  if (before > 0 && ::pread(m_fd, &last, 1, before - 1) != 1) last = '\n';
  std::string piece;
  if (last != '\n') piece = "\n";
  piece.append(data, size);
  if (!WriteAll(m_fd, piece.data(), piece.size(), error)) {
    if (::ftruncate(m_fd, before) != 0) error += " (and the torn line could not be cut off)";
    return false;
  }
  if (::fsync(m_fd) == 0) return true;
  error = std::strerror(errno);
  return false;
}

}  // namespace velora::cli
