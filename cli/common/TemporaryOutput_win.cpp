#include "cli/common/TemporaryOutput.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdint>

namespace velora::cli {
namespace {

// The file is created marked for deletion: the system removes it when its last handle closes,
// which is also what happens when Ctrl-C, a termination or a crash ends the process. Commit
// takes the mark off before the file is closed and renamed into place.
bool MarkForDeletion(HANDLE file, bool remove) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = remove ? TRUE : FALSE;
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) !=
         FALSE;
}

int ErrnoOf(DWORD failure) {
  switch (failure) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_DISK_FULL: return ENOSPC;
    default: return EACCES;
  }
}

}  // namespace

std::FILE* TemporaryOutput::CreateArmed(const std::filesystem::path& path) {
  HANDLE handle =
      CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                  nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = ErrnoOf(GetLastError());
    return nullptr;
  }
  if (!MarkForDeletion(handle, true)) {
    CloseHandle(handle);
    DeleteFileW(path.c_str());
    errno = EACCES;
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);  // removes the file: it is marked
    errno = EMFILE;
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, "wb");
  if (file == nullptr) _close(fd);
  return file;
}

void TemporaryOutput::Discard() {
  RemoveFile();
}

bool TemporaryOutput::SyncToDisk(std::FILE* file) {
  const int fd = _fileno(file);
  if (_commit(fd) != 0) return false;
  if (MarkForDeletion(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), false)) return true;
  errno = EACCES;
  return false;
}

long TemporaryOutput::ProcessId() {
  return static_cast<long>(GetCurrentProcessId());
}

}  // namespace velora::cli
