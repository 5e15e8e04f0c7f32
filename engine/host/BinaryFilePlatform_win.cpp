/*
 * Checks the Win32 handle behind a file before making a C stream of it. Ownership moves from the
 * handle to the descriptor to the stream, and a failure closes only the outermost owner, which
 * closes what it holds. AdoptForBinaryRead starts with a descriptor that already owns its handle,
 * so it closes with _close alone.
 */
#include "engine/host/BinaryFilePlatform.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <stdio.h>

#include <cstdint>

namespace velora::host {

OpenResult OpenForBinaryRead(const wchar_t* path, std::FILE*& file) {
  // Shared for reading only: while the run holds the package, no other program can open it
  // for writing, so what the run checked is what it sends. A directory does not open here.
  HANDLE handle = ::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return OpenResult::CannotOpen;
  // Pipes and consoles report another type than disk and are refused before anything reads from
  // them.
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    ::CloseHandle(handle);
    return OpenResult::NotRegularFile;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileInformationByHandle(handle, &info) == 0 ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    ::CloseHandle(handle);
    return OpenResult::CannotOpen;
  }
  const int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (fd == -1) {
    ::CloseHandle(handle);
    return OpenResult::CannotOpen;
  }
  file = ::_fdopen(fd, "rb");
  if (file == nullptr) {
    ::_close(fd);  // closes the handle too
    return OpenResult::CannotOpen;
  }
  return OpenResult::Opened;
}

OpenResult AdoptForBinaryRead(int descriptor, std::FILE*& file) {
  // The handle is only borrowed from the descriptor: closing it directly would leave the
  // descriptor with a dead handle.
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor));
  if (handle == INVALID_HANDLE_VALUE) {
    ::_close(descriptor);
    return OpenResult::CannotOpen;
  }
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    ::_close(descriptor);
    return OpenResult::NotRegularFile;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  // A directory handle can count as a disk file too, and the caller may have opened one, so the
  // type test above is not enough.
  if (::GetFileInformationByHandle(handle, &info) == 0 ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    ::_close(descriptor);
    return OpenResult::CannotOpen;
  }
  file = ::_fdopen(descriptor, "rb");
  if (file == nullptr) {
    ::_close(descriptor);
    return OpenResult::CannotOpen;
  }
  return OpenResult::Opened;
}

bool Seek64(std::FILE* file, std::int64_t offset, int origin) {
  return _fseeki64(file, offset, origin) == 0;
}

bool FileSize(std::FILE* file, std::uint64_t& size) {
  const std::int64_t length = ::_filelengthi64(::_fileno(file));
  // A failure is -1; cast without this test it would become a size of 18446744073709551615.
  if (length < 0) return false;
  size = static_cast<std::uint64_t>(length);
  return true;
}

}  // namespace velora::host
