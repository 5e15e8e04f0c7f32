// A folder of its own below the system's temporary folder, removed with everything in it when
// the object goes. Its name is unique even among folders made in the same instant by this
// process or by others running beside it, so one test never removes another's files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace velora::test {

class ScratchFolder {
 public:
  // `prefix` starts the folder's name, to tell whose folder a leftover is; `parent` is the
  // system's temporary folder when empty.
  explicit ScratchFolder(const std::string& prefix = "velora-test",
                         const std::filesystem::path& parent = {});
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& Path() const { return m_path; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return m_path / name; }
  // Writes `bytes` to `name` in the folder and returns the file's full path.
  std::filesystem::path Write(const std::filesystem::path& name,
                              const std::vector<std::uint8_t>& bytes) const;
  // Names of the entries in the folder, sorted.
  std::vector<std::string> Entries() const;

 private:
  std::filesystem::path m_path;
};

// One file in a scratch folder of its own, removed with the object.
class ScratchFile {
 public:
  explicit ScratchFile(const std::vector<std::uint8_t>& bytes,
                       const std::filesystem::path& name = "package.bin");

  const std::filesystem::path& Path() const { return m_path; }
  // The path as the exported interface takes it.
  std::wstring WidePath() const { return m_path.wstring(); }

 private:
  ScratchFolder m_folder;
  std::filesystem::path m_path;
};

}  // namespace velora::test
