/*
 * Opens or adopts a POSIX descriptor and makes a C stream of it only after fstat has shown a
 * regular file. Until fdopen succeeds the descriptor belongs to these functions, so every failure
 * closes it; afterwards closing the stream closes it.
 */
#include "engine/host/BinaryFilePlatform.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "base/Utf8.h"

namespace velora::host {

OpenResult OpenForBinaryRead(const wchar_t* path, std::FILE*& file) {
  // A path that is no Unicode names no file: refused rather than guessed.
  const std::optional<std::string> utf8 = base::WideToUtf8(path);
  if (!utf8) return OpenResult::CannotOpen;
  // Non-blocking, so that opening a FIFO without a writer returns at once instead of
  // waiting for one; the mode is known only after the open.
  const int fd = ::open(utf8->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return OpenResult::CannotOpen;
  struct stat status {};
  // Asks about the open descriptor, not the path, so the file examined is the file read even if
  // the path is replaced meanwhile.
  if (::fstat(fd, &status) != 0) {
    ::close(fd);
    return OpenResult::CannotOpen;
  }
  if (!S_ISREG(status.st_mode)) {
    ::close(fd);
    // A read-only open of a directory succeeds on POSIX, so it is sorted out here.
    if (S_ISDIR(status.st_mode)) return OpenResult::CannotOpen;
    errno = EINVAL;
    return OpenResult::NotRegularFile;
  }
  // Non-blocking mode served the open alone; it is cleared and the other flags are kept.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags == -1 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
    ::close(fd);
    return OpenResult::CannotOpen;
  }
  file = ::fdopen(fd, "rb");
  if (file == nullptr) {
    ::close(fd);
    return OpenResult::CannotOpen;
  }
  return OpenResult::Opened;
}

OpenResult AdoptForBinaryRead(int descriptor, std::FILE*& file) {
  struct stat status {};
  if (::fstat(descriptor, &status) != 0) {
    ::close(descriptor);
    return OpenResult::CannotOpen;
  }
  if (!S_ISREG(status.st_mode)) {
    ::close(descriptor);
    return S_ISDIR(status.st_mode) ? OpenResult::CannotOpen : OpenResult::NotRegularFile;
  }
  file = ::fdopen(descriptor, "rb");
  if (file == nullptr) {
    ::close(descriptor);
    return OpenResult::CannotOpen;
  }
  return OpenResult::Opened;
}

bool Seek64(std::FILE* file, std::int64_t offset, int origin) {
  // A 32-bit off_t would cut offsets from 2 GiB on in the cast below.
  static_assert(sizeof(off_t) >= 8, "64-bit file offsets are required");
  return fseeko(file, static_cast<off_t>(offset), origin) == 0;
}

bool FileSize(std::FILE* file, std::uint64_t& size) {
  struct stat status {};
  // fstat leaves the stream's position alone, so the size can be asked between reads.
  if (::fstat(::fileno(file), &status) != 0 || status.st_size < 0) return false;
  size = static_cast<std::uint64_t>(status.st_size);
  return true;
}

}  // namespace velora::host
