#include "cli/PackageFile.h"

#include <optional>
#include <vector>

#include "base/PathLimit.h"
#include "base/Sha256.h"
#include "base/Utf8.h"

namespace velora::cli {

namespace {

// Whether the engine can take `argument` by its own name: it is text, and it fits the
// context's path field. Elsewhere than on Windows, any other name reaches the engine as the
// open descriptor's name; on Windows a name too long stays, and the context refuses it.
std::optional<std::wstring> NameForEngine(const std::string& argument) {
  auto wide = Utf8ToWide(argument);
#ifndef _WIN32
  if (wide && wide->size() >= UPGRADE_PATH_CAPACITY) return std::nullopt;
#endif
  return wide;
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
