#include "cli/packages/PackageFile.h"

#include <optional>

#include "base/Utf8.h"
#include "engine/PathLimit.h"

namespace velora::cli {

namespace {

// The name the engine takes the file by, when there is one: the argument itself when it is
// text that fits the context's path field; on Windows a name too long for it gives its short
// form, and when there is none it stays (the context refuses it, saying why). None means
// that the open descriptor's name must reach the file instead.
std::optional<std::wstring> NameForEngine(const std::string& argument) {
  auto wide = base::Utf8ToWide(argument);
  if (!wide || wide->size() < UPGRADE_PATH_CAPACITY) return wide;
#ifdef _WIN32
  if (auto shorter = base::ShortFileName(*wide)) return shorter;
  return wide;
#else
  return std::nullopt;
#endif
}

}  // namespace

bool PackageFile::Open(const std::string& argument, std::string& error) {
  m_enginePath.clear();
  if (!m_file.Open(argument, base::SystemFile::Mode::Read, error)) return false;
  if (auto wide = NameForEngine(argument)) {
    m_enginePath = std::move(*wide);
  } else {
    // A POSIX name that is not UTF-8, or longer than the engine holds: the descriptor
    // reaches the same file.
    m_enginePath = L"/proc/self/fd/" + std::to_wstring(m_file.Descriptor());
  }
  return true;
}

bool PackageFile::Locate(const std::string& argument) {
  m_file.Close();
  m_enginePath.clear();
  if (auto wide = NameForEngine(argument)) {
    m_enginePath = std::move(*wide);
    return true;
  }
  std::string error;
  if (!m_file.Open(argument, base::SystemFile::Mode::Locate, error)) return false;
  m_enginePath = L"/proc/self/fd/" + std::to_wstring(m_file.Descriptor());
  return true;
}

std::shared_ptr<const Package> PackageFile::Read() {
  m_enginePath.clear();  // the descriptor it may name is the engine's now
  host::BinaryFile file;
  file.Adopt(m_file.Release());
  return Package::Read(std::move(file));
}

}  // namespace velora::cli
