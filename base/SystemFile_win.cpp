#include "base/SystemFile.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include "base/Utf8.h"

namespace velora::base {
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

// Each append holds a lock while it moves to the end and writes: the C runtime's append mode
// moves and writes in two steps, so programs appending at once landed lines at the same place.
// Reading, to see whether the last line ends; writing anywhere, to cut a torn line off again.
int OpenForAppending(const std::wstring& path, std::string& error) {
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = ReasonOf(GetLastError());
    return -1;
  }
  const DWORD type = GetFileType(handle);
  if (type != FILE_TYPE_DISK && type != FILE_TYPE_CHAR) {
    error = "not a regular file";
    CloseHandle(handle);
    return -1;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
  if (fd < 0) {
    error = std::strerror(EMFILE);
    CloseHandle(handle);
  }
  return fd;
}

// How often a wait for the append turn asks whether to stop.
constexpr auto TURN_POLL = std::chrono::milliseconds(20);

// Appends take turns through an exclusive lock on one byte far beyond any record's end, where
// no reader of the record ever looks (Windows' byte-range locks also stop reads). The wait is a
// poll, so that a request to stop ends it.
class AppendTurn {
 public:
  AppendTurn(HANDLE file, const SystemFile::StopRequest& stopRequested) : m_file(file) {
    for (;;) {
      if (LockFileEx(m_file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &m_at)) {
        m_held = true;
        return;
      }
      if (GetLastError() != ERROR_LOCK_VIOLATION && GetLastError() != ERROR_IO_PENDING) return;
      if (stopRequested && stopRequested()) {
        m_stopped = true;
        return;
      }
      std::this_thread::sleep_for(TURN_POLL);
    }
  }
  ~AppendTurn() {
    if (m_held) UnlockFileEx(m_file, 0, 1, 0, &m_at);
  }
  AppendTurn(const AppendTurn&) = delete;
  AppendTurn& operator=(const AppendTurn&) = delete;
  bool Held() const { return m_held; }
  bool Stopped() const { return m_stopped; }

 private:
  static OVERLAPPED LockOffset() {
    OVERLAPPED at{};
    at.OffsetHigh = 0x40000000;  // 2^62
    return at;
  }
  HANDLE m_file;
  OVERLAPPED m_at = LockOffset();
  bool m_held = false;
  bool m_stopped = false;
};

// A path as the system's calls take it at any length: from MAX_PATH characters on, the full
// path with the \\?\ prefix, which turns the old limit off (and with it the clean-up of "." and
// "..", which GetFullPathNameW has done).
std::wstring AnyLengthForm(const std::wstring& path) {
  if (path.size() < MAX_PATH || path.starts_with(L"\\\\?\\")) return path;
  const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return path;
  std::wstring full(needed, L'\0');
  const DWORD got = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  if (got == 0 || got >= needed) return path;
  full.resize(got);
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// Windows refuses to open a folder as a file with "access denied"; say what it is, as on Linux.
bool IsFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool WriteAll(int fd, const char* data, std::size_t size, std::string& error) {
  std::size_t written = 0;
  while (written < size) {
    const int done = _write(fd, data + written, static_cast<unsigned>(size - written));
    if (done <= 0) {
      error = std::strerror(done < 0 ? errno : ENOSPC);
      return false;
    }
    written += static_cast<std::size_t>(done);
  }
  return true;
}

}  // namespace

std::optional<std::wstring> ShortFileName(const std::wstring& path) {
  const std::wstring reachable = AnyLengthForm(path);
  const DWORD needed = GetShortPathNameW(reachable.c_str(), nullptr, 0);
  if (needed == 0) return std::nullopt;
  std::wstring shorter(needed, L'\0');
  const DWORD got = GetShortPathNameW(reachable.c_str(), shorter.data(), needed);
  if (got == 0 || got >= needed) return std::nullopt;
  shorter.resize(got);
  // Short enough now, the name needs no prefix (which not every reader of it takes).
  if (shorter.starts_with(L"\\\\?\\UNC\\")) {
    shorter = L"\\\\" + shorter.substr(8);
  } else if (shorter.starts_with(L"\\\\?\\")) {
    shorter = shorter.substr(4);
  }
  if (shorter.size() >= MAX_PATH) return std::nullopt;
  return shorter;
}

bool SystemFile::Open(const std::string& path, Mode mode, std::string& error) {
  Close();
  auto wide = Utf8ToWide(path);
  if (!wide) {
    error = "the name is not valid text";
    return false;
  }
  wide = AnyLengthForm(*wide);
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

bool SystemFile::AppendWhole(const char* data, std::size_t size, std::string& error) {
  return AppendWhole(data, size, error, {}) == Append::Written;
}

bool SystemFile::StillAt(const std::string& path) const {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(m_fd));
  if (GetFileType(handle) != FILE_TYPE_DISK) return true;
  BY_HANDLE_FILE_INFORMATION held{};
  if (!GetFileInformationByHandle(handle, &held) || held.nNumberOfLinks == 0) return false;
  const auto wide = Utf8ToWide(path);
  if (!wide) return false;
  // Opened for no access at all: only to learn which file the name leads to now.
  HANDLE named = CreateFileW(AnyLengthForm(*wide).c_str(), 0,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (named == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION now{};
  const bool known = GetFileInformationByHandle(named, &now) != FALSE;
  CloseHandle(named);
  return known && now.dwVolumeSerialNumber == held.dwVolumeSerialNumber &&
         now.nFileIndexHigh == held.nFileIndexHigh && now.nFileIndexLow == held.nFileIndexLow;
}

SystemFile::Append SystemFile::AppendWhole(const char* data, std::size_t size, std::string& error,
                                           const StopRequest& stopRequested) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(m_fd));
  // A character device (NUL) has no end to find and nothing to flush to a disk.
  if (GetFileType(handle) != FILE_TYPE_DISK)
    return WriteAll(m_fd, data, size, error) ? Append::Written : Append::Failed;

  const AppendTurn turn(handle, stopRequested);
  if (turn.Stopped()) return Append::Stopped;
  const long long before = turn.Held() ? _lseeki64(m_fd, 0, SEEK_END) : -1;
  if (before < 0) {
    error = ReasonOf(GetLastError());
    return Append::Failed;
  }
  char last = '\n';
  if (before > 0 &&
      (_lseeki64(m_fd, before - 1, SEEK_SET) != before - 1 || _read(m_fd, &last, 1) != 1)) {
    last = '\n';
  }
  _lseeki64(m_fd, before, SEEK_SET);
  std::string piece;
  if (last != '\n') piece = "\n";
  piece.append(data, size);
  if (!WriteAll(m_fd, piece.data(), piece.size(), error)) {
    if (_chsize_s(m_fd, before) != 0) error += " (and the torn line could not be cut off)";
    return Append::Failed;
  }
  if (_commit(m_fd) == 0) return Append::Written;
  error = std::strerror(errno);
  return Append::Failed;
}

}  // namespace velora::base
