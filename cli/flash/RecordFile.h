// The production record of --record FILE: one JSON line per device and attempt, appended.
// Each line is appended whole or not at all (see SystemFile::AppendWhole) and flushed to the
// disk before the next device starts, so that a crash, a power cut or a full disk never
// damages the lines written before it, and a torn line left by one never swallows the next.
#pragma once

#include <string>

#include "cli/Json.h"
#include "cli/SystemFile.h"

namespace velora::cli {

class RecordFile {
 public:
  // Opens (creating) `path` for appending. False, with the system's reason, when it cannot.
  bool Open(const std::string& path, std::string& error);
  bool IsOpen() const { return m_file.IsOpen(); }

  // Appends `line` and a newline and flushes it to the disk. False, with the reason, when
  // the line could not be written completely (nothing of it then stays in the file).
  bool Append(const Json& line, std::string& error);

 private:
  SystemFile m_file;
};

}  // namespace velora::cli
