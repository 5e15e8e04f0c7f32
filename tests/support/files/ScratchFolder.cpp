#include "tests/support/files/ScratchFolder.h"

#include <algorithm>
#include <stdexcept>

#include "tests/support/files/Files.h"

#if defined(_WIN32)
#include <windows.h>

#include <atomic>
#include <random>
#else
#include <stdlib.h>
#endif

namespace velora::test {
namespace {

#if defined(_WIN32)
// Process id, a counter of this process and a random number: the counter keeps two folders
// of one process apart, the process id and the random number two processes. A name that
// exists already (a leftover, or a race lost) is simply skipped.
std::filesystem::path MakeUniqueFolder(const std::string& prefix,
                                       const std::filesystem::path& base) {
  static std::atomic<unsigned> made{0};
  thread_local std::mt19937 random{std::random_device{}()};
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const std::wstring name = std::wstring(prefix.begin(), prefix.end()) + L"-" +
                              std::to_wstring(::GetCurrentProcessId()) + L"-" +
                              std::to_wstring(made++) + L"-" + std::to_wstring(random());
    const std::filesystem::path candidate = base / name;
    std::error_code error;
    if (std::filesystem::create_directory(candidate, error)) return candidate;
  }
  throw std::runtime_error("cannot create a scratch folder in " + base.string());
}
#else
// mkdtemp picks the name and creates the folder in one step: it is never shared.
std::filesystem::path MakeUniqueFolder(const std::string& prefix,
                                       const std::filesystem::path& base) {
  std::string pattern = (base / (prefix + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("cannot create a scratch folder " + pattern);
  return pattern;
}
#endif

}  // namespace

ScratchFolder::ScratchFolder(const std::string& prefix, const std::filesystem::path& parent)
    : m_path(MakeUniqueFolder(prefix,
                              parent.empty() ? std::filesystem::temp_directory_path() : parent)) {}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(m_path, ignored);
}

std::filesystem::path ScratchFolder::Write(const std::filesystem::path& name,
                                           const std::vector<std::uint8_t>& bytes) const {
  const std::filesystem::path file = m_path / name;
  WriteBytes(file, bytes);
  return file;
}

std::vector<std::string> ScratchFolder::Entries() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(m_path))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

ScratchFile::ScratchFile(const std::vector<std::uint8_t>& bytes, const std::filesystem::path& name)
    : m_path(m_folder.Write(name, bytes)) {}

}  // namespace velora::test
