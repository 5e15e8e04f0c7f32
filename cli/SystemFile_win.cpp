#include "cli/SystemFile.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>

#include "base/Utf8.h"

namespace velora::cli {
namespace {

const char* ReasonOf(DWORD failure) {
  switch (failure) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return std::strerror(ENOENT);
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return std::strerror(EACCES);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return std::strerror(ENOSPC);
    default: return std::strerror(EINVAL);
  }
}

// The record is opened for appending only (no right to write elsewhere in the file), and each
// append holds a lock while it moves to the end and writes: the C runtime's append mode moves
// and writes in two steps, so programs appending at once landed lines at the same place.
int OpenForAppending(const std::wstring& path, std::string& error) {
  // Reading rights only because a byte-range lock needs some; nothing is read.
  HANDLE handle = CreateFileW(path.c_str(), FILE_READ_DATA | FILE_APPEND_DATA | SYNCHRONIZE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = ReasonOf(GetLastError());
    return -1;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
  if (fd < 0) {
    error = std::strerror(EMFILE);
    CloseHandle(handle);
  }
  return fd;
}

// Appends take turns through an exclusive lock on one byte far beyond any record's end, where
// no reader of the record ever looks (Windows' byte-range locks also stop reads).
class AppendTurn {
 public:
  explicit AppendTurn(HANDLE file) : m_file(file) {
    m_held = LockFileEx(m_file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &m_at) != FALSE;
  }
  ~AppendTurn() {
    if (m_held) UnlockFileEx(m_file, 0, 1, 0, &m_at);
  }
  AppendTurn(const AppendTurn&) = delete;
  AppendTurn& operator=(const AppendTurn&) = delete;
  bool Held() const { return m_held; }

 private:
  static OVERLAPPED LockOffset() {
    OVERLAPPED at{};
    at.OffsetHigh = 0x40000000;  // 2^62
    return at;
  }
  HANDLE m_file;
  OVERLAPPED m_at = LockOffset();
  bool m_held = false;
};

// Windows refuses to open a folder as a file with "access denied"; say what it is, as on Linux.
bool IsFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

bool SystemFile::Open(const std::string& path, Mode mode, std::string& error) {
  Close();
  const auto wide = Utf8ToWide(path);
  if (!wide) {
    error = "the name is not valid text";
    return false;
  }
  if (IsFolder(*wide)) {
    error = std::strerror(EISDIR);
    return false;
  }
  if (mode == Mode::Append) {
    m_fd = OpenForAppending(*wide, error);
    return m_fd >= 0;
  }
  m_fd = _wopen(wide->c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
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
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(m_fd));
  // A character device (NUL, a console) has no end to find and nothing to flush to a disk.
  const bool disk = GetFileType(handle) == FILE_TYPE_DISK;
  std::optional<AppendTurn> turn;
  if (disk) {
    turn.emplace(handle);
    if (!turn->Held() || _lseeki64(m_fd, 0, SEEK_END) < 0) {
      error = ReasonOf(GetLastError());
      return false;
    }
  }
  std::size_t written = 0;
  while (written < size) {
    const int done = _write(m_fd, data + written, static_cast<unsigned>(size - written));
    if (done <= 0) {
      error = std::strerror(done < 0 ? errno : EIO);
      return false;
    }
    written += static_cast<std::size_t>(done);
  }
  if (!disk || _commit(m_fd) == 0) return true;
  error = std::strerror(errno);
  return false;
}

}  // namespace velora::cli
