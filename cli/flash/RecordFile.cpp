/*
 * Serialises a JSON value to one line of text and passes it with its newline to the file as a
 * single append, which shares one success or failure.
 */
#include "cli/flash/RecordFile.h"

namespace velora::cli {

bool RecordFile::Open(const std::string& path, std::string& error) {
  return m_file.Open(path, SystemFile::Mode::Append, error);
}

bool RecordFile::Append(const Json& line, std::string& error) {
  if (!m_file.IsOpen()) {
    error = "the record file is not open";
    return false;
  }
  const std::string text = JsonLine(line) + "\n";
  return m_file.AppendWhole(text.data(), text.size(), error);
}

}  // namespace velora::cli
