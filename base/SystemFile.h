// A file held open by the system's descriptor: the package the command line hands to the
// engine and the station's production record. The platform's calls live in SystemFile_posix.cpp and
// SystemFile_win.cpp (the C runtime's wide-character functions there).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace velora::base {

#ifdef _WIN32
// The short (8.3) name of the file at `path`, which fits a path field where the long form does
// not; none when the volume keeps no short names.
std::optional<std::wstring> ShortFileName(const std::wstring& path);
#endif

class SystemFile {
 public:
  enum class Mode {
    Read,  // an existing regular file; a FIFO with no writer does not hold the open up
    // Created when missing; a regular file or a character device (where the record is thrown
    // away), anything else (a FIFO, a socket) is refused at once
    Append,
    // Any existing file, opened neither for reading nor for writing: the descriptor only names
    // it (on Windows, where this is never needed, it is opened for reading)
    Locate,
  };

  SystemFile() = default;
  ~SystemFile() { Close(); }
  SystemFile(const SystemFile&) = delete;
  SystemFile& operator=(const SystemFile&) = delete;

  // Opens `path` (its bytes on POSIX, UTF-8 text on Windows), closing what was open before.
  // False, with the reason in `error`, when it cannot.
  bool Open(const std::string& path, Mode mode, std::string& error);
  void Close();
  bool IsOpen() const { return m_fd >= 0; }
  int Descriptor() const { return m_fd; }
  // Gives the descriptor up to the caller, who closes it from now on; -1 when none is open.
  int Release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
  }

  // Reads up to `size` bytes: the count, 0 at the end, -1 on failure (reason in `error`).
  long Read(void* buffer, unsigned size, std::string& error);
  bool Rewind(std::string& error);
  // Appends all `size` bytes as one piece after what the file holds (a file opened to append),
  // then flushes them to the disk. A newline goes first when the file's last byte is none (a
  // line torn by an earlier crash stays apart from this one). When not every byte can be
  // written (a full disk), the file is cut back to its length before, so that no torn piece
  // stays, and the reason is given. Programs appending to one file take turns.
  bool AppendWhole(const char* data, std::size_t size, std::string& error);

  // As above, but the wait for the turn ends as soon as `stopRequested` answers true (it is
  // asked every few milliseconds while another program holds the turn): nothing is written
  // then. Blocking in the write or the flush itself is not cut short.
  enum class Append { Written, Failed, Stopped };
  using StopRequest = std::function<bool()>;
  Append AppendWhole(const char* data, std::size_t size, std::string& error,
                     const StopRequest& stopRequested);

  // Whether `path` still names the file held open: false when it was deleted, or renamed and
  // perhaps replaced by another. A device (where nothing is kept) is always still there.
  bool StillAt(const std::string& path) const;

 private:
  int m_fd = -1;
};

}  // namespace velora::base
