#include "base/SystemFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace velora::base {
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

// How often a wait for the append turn asks whether to stop.
constexpr auto TURN_POLL = std::chrono::milliseconds(20);

// Appends take turns between programs (an advisory lock that every velora takes). The wait is
// a poll, so that a request to stop ends it.
class AppendTurn {
 public:
  AppendTurn(int fd, const SystemFile::StopRequest& stopRequested) : m_fd(fd) {
    for (;;) {
      if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
        m_held = true;
        return;
      }
      if (errno != EWOULDBLOCK && errno != EINTR) return;
      if (stopRequested && stopRequested()) {
        m_stopped = true;
        return;
      }
      std::this_thread::sleep_for(TURN_POLL);
    }
  }
  ~AppendTurn() {
    if (m_held) ::flock(m_fd, LOCK_UN);
  }
  AppendTurn(const AppendTurn&) = delete;
  AppendTurn& operator=(const AppendTurn&) = delete;
  bool Held() const { return m_held; }
  bool Stopped() const { return m_stopped; }

 private:
  int m_fd;
  bool m_held = false;
  bool m_stopped = false;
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
  return AppendWhole(data, size, error, {}) == Append::Written;
}

bool SystemFile::StillAt(const std::string& path) const {
  struct stat held {};
  if (::fstat(m_fd, &held) != 0) return false;
  if (!S_ISREG(held.st_mode)) return true;
  struct stat named {};
  if (::stat(path.c_str(), &named) != 0) return false;
  return held.st_nlink > 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

SystemFile::Append SystemFile::AppendWhole(const char* data, std::size_t size, std::string& error,
                                           const StopRequest& stopRequested) {
  struct stat info {};
  if (::fstat(m_fd, &info) != 0) {
    error = std::strerror(errno);
    return Append::Failed;
  }
  if (!S_ISREG(info.st_mode))  // /dev/null
    return WriteAll(m_fd, data, size, error) ? Append::Written : Append::Failed;

  const AppendTurn turn(m_fd, stopRequested);
  if (turn.Stopped()) return Append::Stopped;
  if (!turn.Held() || ::fstat(m_fd, &info) != 0) {
    error = std::strerror(errno);
    return Append::Failed;
  }
  const off_t before = info.st_size;
  char last = '\n';
  if (before > 0 && ::pread(m_fd, &last, 1, before - 1) != 1) last = '\n';
  std::string piece;
  if (last != '\n') piece = "\n";
  piece.append(data, size);
  if (!WriteAll(m_fd, piece.data(), piece.size(), error)) {
    if (::ftruncate(m_fd, before) != 0) error += " (and the torn line could not be cut off)";
    return Append::Failed;
  }
  if (::fsync(m_fd) == 0) return Append::Written;
  error = std::strerror(errno);
  return Append::Failed;
}

}  // namespace velora::base
