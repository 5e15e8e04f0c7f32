// The production record of --record FILE: one JSON line per device and attempt, appended.
// Each line is written whole with one append and flushed to the disk before the next device
// starts, so that a crash or a power cut never damages the lines written before it.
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
  // the line could not be written completely.
  bool Append(const Json& line, std::string& error);

 private:
  SystemFile m_file;
};

}  // namespace velora::cli
