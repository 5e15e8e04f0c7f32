// The package file as the command line hands it to the engine. A path is taken as the bytes
// the user gave (POSIX file names need not be UTF-8; Windows arguments arrive as UTF-16 and
// are carried as UTF-8), the file is opened once, and the engine takes the open file over and
// reads it once into its package object (Read). Where the engine must judge a name it is not
// given open (Locate), it gets a wide path that reaches the same file: the name itself when it
// can be written as text and fits the engine's path field, else the descriptor's name under
// /proc/self/fd. Windows has no such name: there a path of 260 characters or more is given by
// its short (8.3) form.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/SystemFile.h"
#include "engine/package/Package.h"

namespace velora::cli {

class PackageFile {
 public:
  // Opens `argument` for reading. On failure `error` holds the system's reason.
  bool Open(const std::string& argument, std::string& error);

  // Names `argument` for the engine without opening it for reading, so that the engine judges
  // what it is (a FIFO, a device node, a missing file). False, with an empty engine path, when
  // a name that is not UTF-8 names no file.
  bool Locate(const std::string& argument);

  // Hands the open file to the engine, which reads it once, from its start, into the package
  // object every check and run of the command uses. The file is the engine's from then on:
  // this object holds nothing more.
  std::shared_ptr<const Package> Read();

  // A path the engine opens the same file by; empty when the file is not open.
  const std::wstring& EnginePath() const { return m_enginePath; }

 private:
  base::SystemFile m_file;
  std::wstring m_enginePath;
};

}  // namespace velora::cli
