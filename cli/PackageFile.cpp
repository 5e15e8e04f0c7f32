#include "cli/PackageFile.h"

#include <optional>
#include <vector>

#include "base/PathLimit.h"
#include "base/Sha256.h"
#include "base/Utf8.h"

namespace velora::cli {

namespace {

// The name the engine takes the file by, when there is one: the argument itself when it is
// text that fits the context's path field; on Windows a name too long for it gives its short
// form, and when there is none it stays (the context refuses it, saying why). None means
// that the open descriptor's name must reach the file instead.
std::optional<std::wstring> NameForEngine(const std::string& argument) {
  auto wide = Utf8ToWide(argument);
  if (!wide || wide->size() < UPGRADE_PATH_CAPACITY) return wide;
#ifdef _WIN32
  if (auto shorter = ShortFileName(*wide)) return shorter;
  return wide;
#else
  return std::nullopt;
#endif
}

}  // namespace

bool PackageFile::Open(const std::string& argument, std::string& error) {
  m_enginePath.clear();
  if (!m_file.Open(argument, SystemFile::Mode::Read, error)) return false;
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
  if (!m_file.Open(argument, SystemFile::Mode::Locate, error)) return false;
  m_enginePath = L"/proc/self/fd/" + std::to_wstring(m_file.Descriptor());
  return true;
}

bool PackageFile::Digest(std::uint64_t& size, std::string& sha256, std::string& error) {
  if (!m_file.IsOpen()) {
    error = "the file is not open";
    return false;
  }
  if (!m_file.Rewind(error)) return false;
  base::Sha256 sha;
  std::vector<unsigned char> buffer(1 << 16);
  std::uint64_t total = 0;
  for (;;) {
    const long got = m_file.Read(buffer.data(), static_cast<unsigned>(buffer.size()), error);
    if (got < 0) return false;
    if (got == 0) break;
    sha.Update(buffer.data(), static_cast<std::size_t>(got));
    total += static_cast<std::uint64_t>(got);
  }
  size = total;
  sha256 = base::Sha256::ToHex(sha.Finish());
  return true;
}

}  // namespace velora::cli
