/*
 * Holds an append-mode file together with the path it was opened by; Follow checks one against the
 * other, and Append turns a record line into JSON text.
 */
#include "station/RecordFile.h"

namespace velora::station {

bool RecordFile::Open(const std::string& path, std::string& error) {
  // Kept even when opening fails, so that Follow can try again.
  m_path = path;
  return m_file.Open(path, base::SystemFile::Mode::Append, error);
}

RecordFile::Place RecordFile::Follow(std::string& error) {
  if (m_path.empty() || (m_file.IsOpen() && m_file.StillAt(m_path))) return Place::Same;
  return m_file.Open(m_path, base::SystemFile::Mode::Append, error) ? Place::Reopened : Place::Lost;
}

base::SystemFile::Append RecordFile::Append(const RecordLine& line, std::string& error,
                                            const base::SystemFile::StopRequest& stopRequested) {
  if (!m_file.IsOpen()) {
    error = "the record file is not open";
    return base::SystemFile::Append::Failed;
  }
  // The newline joins the text first, so both go out in one AppendWhole.
  const std::string text = JsonLine(RecordLineJson(line)) + "\n";
  return m_file.AppendWhole(text.data(), text.size(), error, stopRequested);
}

}  // namespace velora::station
