// The file `velora pack` writes: created beside its target and renamed over it only when
// complete, so that a failure never leaves a partial file and never touches an existing
// target. On POSIX, SIGINT, SIGTERM and SIGHUP remove the temporary file before they end the
// process; on Windows the file is marked for deletion until it is complete, so that the system
// removes it however the process ends. The platform's part lives in TemporaryOutput_posix.cpp
// and TemporaryOutput_win.cpp.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

#include "cli/common/StdioFile.h"

namespace velora::cli {

// One at a time in a process: the signal handler knows a single file.
class TemporaryOutput {
 public:
  explicit TemporaryOutput(std::filesystem::path target) : m_target(std::move(target)) {}
  // Removes the file unless Commit() renamed it into place.
  ~TemporaryOutput() { Discard(); }
  TemporaryOutput(const TemporaryOutput&) = delete;
  TemporaryOutput& operator=(const TemporaryOutput&) = delete;

  // Creates a fresh file beside the target ("x" mode: never an existing one). A target that
  // exists lends it its permissions.
  bool Create(std::string& error);

  std::FILE* File() const { return m_file.get(); }

  // Flushes the file to the disk and renames it over the target.
  bool Commit(std::string& error);

 private:
  void KeepPermissionsOfTarget();
  void RemoveFile();

  // The platform's part.
  // Creates `path` ("wbx") and arms its removal by the signals, as one step for a signal. Null
  // with errno set when it cannot be created.
  std::FILE* CreateArmed(const std::filesystem::path& path);
  // Disarms the removal, closes and removes the file, as one step for a signal.
  void Discard();
  static bool SyncToDisk(std::FILE* file);
  static long ProcessId();

  std::filesystem::path m_target;
  std::filesystem::path m_path;
  FilePtr m_file;
};

}  // namespace velora::cli
