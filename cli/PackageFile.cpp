#include "cli/PackageFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/Sha256.h"
#include "base/Utf8.h"

namespace velora::cli {
namespace {

#ifdef _WIN32
int OpenForReading(const std::string& argument) {
  const auto wide = Utf8ToWide(argument);
  if (!wide) {
    errno = EINVAL;
    return -1;
  }
  return _wopen(wide->c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}
long ReadSome(int fd, void* buffer, unsigned size) { return _read(fd, buffer, size); }
long long SeekStart(int fd) { return _lseeki64(fd, 0, SEEK_SET); }
void CloseFile(int fd) { _close(fd); }
#else
// Opened without blocking, so that a FIFO with no writer cannot hold the command up; only a
// regular file is kept (and read blocking as usual).
int OpenForReading(const std::string& argument) {
  const int fd = ::open(argument.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    const int reason = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    errno = reason;
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}
long ReadSome(int fd, void* buffer, unsigned size) {
  for (;;) {
    const ssize_t got = ::read(fd, buffer, size);
    if (got >= 0 || errno != EINTR) return static_cast<long>(got);
  }
}
long long SeekStart(int fd) { return ::lseek(fd, 0, SEEK_SET); }
void CloseFile(int fd) { ::close(fd); }
#endif

}  // namespace

PackageFile::~PackageFile() {
  if (m_fd >= 0) CloseFile(m_fd);
}

bool PackageFile::Open(const std::string& argument, std::string& error) {
  if (m_fd >= 0) CloseFile(m_fd);
  m_enginePath.clear();
  m_fd = OpenForReading(argument);
  if (m_fd < 0) {
    error = errno == EINVAL ? "not a regular file" : std::strerror(errno);
    return false;
  }
  if (auto wide = Utf8ToWide(argument)) {
    m_enginePath = std::move(*wide);
  } else {
    // Only POSIX names can be other than UTF-8; the descriptor reaches the same file.
    m_enginePath = L"/proc/self/fd/" + std::to_wstring(m_fd);
  }
  return true;
}

bool PackageFile::Digest(std::uint64_t& size, std::string& sha256, std::string& error) {
  if (m_fd < 0 || SeekStart(m_fd) < 0) {
    error = m_fd < 0 ? "the file is not open" : std::strerror(errno);
    return false;
  }
  base::Sha256 sha;
  std::vector<unsigned char> buffer(1 << 16);
  std::uint64_t total = 0;
  for (;;) {
    const long got = ReadSome(m_fd, buffer.data(), static_cast<unsigned>(buffer.size()));
    if (got < 0) {
      error = std::strerror(errno);
      return false;
    }
    if (got == 0) break;
    sha.Update(buffer.data(), static_cast<std::size_t>(got));
    total += static_cast<std::uint64_t>(got);
  }
  size = total;
  sha256 = base::Sha256::ToHex(sha.Finish());
  return true;
}

}  // namespace velora::cli
