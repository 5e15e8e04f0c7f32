// The production record of --record FILE: one line (RecordLine) per run start and result,
// appended. Each line is appended whole or not at all (see SystemFile::AppendWhole) and flushed
// to the disk before the board is touched, so that a crash, a power cut or a full disk never
// damages the lines written before it, and a torn line left by one never swallows the next.
//
// A record deleted or renamed under a running station (a clean-up job, a log rotation) is
// noticed before the next board (Follow): the file is opened again by its name, so that every
// later line lands where `velora record FILE` looks, and the front end warns that the lines
// before are no longer in it.
#pragma once

#include <string>

#include "base/SystemFile.h"
#include "station/RecordLine.h"

namespace velora::station {

class RecordFile {
 public:
  // Opens (creating) `path` for appending. False, with the system's reason, when it cannot.
  bool Open(const std::string& path, std::string& error);
  bool IsOpen() const { return m_file.IsOpen(); }
  const std::string& Path() const { return m_path; }

  enum class Place {
    Same,      // the name still leads to the file held
    Reopened,  // it did not: the file was opened again by its name
    Lost,      // it did not, and opening it again failed (`error` says why)
  };
  Place Follow(std::string& error);

  // Appends `line` and a newline and flushes it to the disk. Failed, with the reason, when the
  // line could not be written completely (nothing of it then stays in the file); Stopped when
  // `stopRequested` answered true while another program held the file (nothing was written).
  base::SystemFile::Append Append(const RecordLine& line, std::string& error,
                                  const base::SystemFile::StopRequest& stopRequested = {});

 private:
  base::SystemFile m_file;
  std::string m_path;
};

}  // namespace velora::station
