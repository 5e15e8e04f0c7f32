// The package file as the command line hands it to the engine. A path is taken as the bytes
// the user gave (POSIX file names need not be UTF-8; Windows arguments arrive as UTF-16 and
// are carried as UTF-8), the file is opened once and held open, and the engine gets a wide
// path that reaches the same file: the name itself when it can be written as text and fits the
// engine's path field, else the open descriptor's name under /proc/self/fd. Windows has no
// such name: there a path of 260 characters or more is given by its short (8.3) form, and
// refused as a bad argument on a volume that keeps no short names.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "cli/SystemFile.h"

namespace velora::cli {

class PackageFile {
 public:
  // Opens `argument` for reading. On failure `error` holds the system's reason.
  bool Open(const std::string& argument, std::string& error);

  // Names `argument` for the engine without opening it for reading, so that the engine judges
  // what it is (a FIFO, a device node, a missing file). False, with an empty engine path, when
  // a name that is not UTF-8 names no file.
  bool Locate(const std::string& argument);

  // Size and SHA-256 (lower-case hex) of the file's bytes, read from the start. False, with
  // `error` set, when reading fails.
  bool Digest(std::uint64_t& size, std::string& sha256, std::string& error);

  // A path the engine opens the same file by; empty when the file is not open.
  const std::wstring& EnginePath() const { return m_enginePath; }

 private:
  SystemFile m_file;
  std::wstring m_enginePath;
};

}  // namespace velora::cli
