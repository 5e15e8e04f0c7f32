// C stdio files opened by a file-system path and closed by their owner: what `velora pack` reads
// and writes.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace velora::cli {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// fopen by a path of the platform's own characters (wide on Windows). Null with errno set
// when the file cannot be opened.
std::FILE* OpenPath(const std::filesystem::path& path, const char* mode);

// The system's words for an errno value.
std::string SystemError(int err);

}  // namespace velora::cli
