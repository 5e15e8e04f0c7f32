// Whole files read and written in one call, and text split into lines. A file that cannot be read
// or written throws std::runtime_error, which GoogleTest reports as the test's failure.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace velora::test {

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
// The whole file as text; empty when it cannot be read (output a process may not have made).
std::string ReadText(const std::filesystem::path& path);
// The lines of `text`, without their "\n".
std::vector<std::string> Lines(const std::string& text);
// The lines of a record or of JSON output whose event is `event` ("result", "started").
std::vector<std::string> EventLines(const std::string& text, const std::string& event);

}  // namespace velora::test
