/*
 * Reads and writes whole files in binary mode, so that no line ending is translated, and picks
 * lines out of text already read.
 */
#include "tests/support/files/Files.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace velora::test {

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a write error that shows up only then is still caught by the
  // check below.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A final newline adds no empty line: "a\nb\n" gives two lines, as does "a\nb".
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> EventLines(const std::string& text, const std::string& event) {
  std::vector<std::string> found;
  // Matches this exact spelling, without spaces around the colon, anywhere in the line.
  const std::string mark = "\"event\":\"" + event + "\"";
  for (std::string& line : Lines(text)) {
    if (line.find(mark) != std::string::npos) found.push_back(std::move(line));
  }
  return found;
}

}  // namespace velora::test
