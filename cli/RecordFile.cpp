/*
 * Appends JSON lines to a file and reports success only after the system was asked to put them on
 * disk. The helpers at the top give both platforms one contract, failure with the cause in errno,
 * which Open and Append turn into text. Open has to succeed before Append, and the object owns the
 * descriptor until its destructor closes it.
 */
#include "cli/RecordFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>

#include "base/Utf8.h"

namespace velora::cli {
namespace {

#ifdef _WIN32
int OpenForAppend(const std::string& path) {
  const auto wide = Utf8ToWide(path);
  if (!wide) {
    // Open reads errno after any failure, so a path that cannot be converted must set it too.
    errno = EINVAL;
    return -1;
  }
  // Binary mode keeps "\n" from being written as "\r\n".
  return _wopen(wide->c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}
long WriteSome(int fd, const char* data, std::size_t size) { return _write(fd, data, static_cast<unsigned>(size)); }
bool SyncToDisk(int fd) { return _commit(fd) == 0; }
void CloseFile(int fd) { _close(fd); }
#else
int OpenForAppend(const std::string& path) { return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644); }
long WriteSome(int fd, const char* data, std::size_t size) {
  for (;;) {
    const ssize_t done = ::write(fd, data, size);
    if (done >= 0 || errno != EINTR) return static_cast<long>(done);
  }
}
bool SyncToDisk(int fd) { return ::fsync(fd) == 0 || errno == EINVAL; }  // EINVAL: a pipe or a terminal
void CloseFile(int fd) { ::close(fd); }
#endif

}  // namespace

RecordFile::~RecordFile() {
  if (m_fd >= 0) CloseFile(m_fd);
}

bool RecordFile::Open(const std::string& path, std::string& error) {
  m_fd = OpenForAppend(path);
  if (m_fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

bool RecordFile::Append(const Json& line, std::string& error) {
  if (m_fd < 0) {
    error = "the record file is not open";
    return false;
  }
  // One write of the whole line: with O_APPEND it lands after every earlier line, intact.
  const std::string text = JsonLine(line) + "\n";
  std::size_t written = 0;
  // A write may take only part of the text; the loop continues from the first byte not yet taken.
  while (written < text.size()) {
    const long done = WriteSome(m_fd, text.data() + written, text.size() - written);
    if (done <= 0) {
      error = std::strerror(errno);
      return false;
    }
    written += static_cast<std::size_t>(done);
  }
  if (!SyncToDisk(m_fd)) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace velora::cli
