// Helpers of the command-line tests: scratch folders, crafted packages and a runner for the
// built velora binary.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/package/PackageFormat.h"

namespace velora::cli::test {

// A fresh folder under the system's temporary directory, removed with everything in it.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& Path() const { return m_path; }
  std::filesystem::path operator/(const std::string& name) const { return m_path / name; }
  // Names of the entries in the folder, sorted.
  std::vector<std::string> Entries() const;

 private:
  std::filesystem::path m_path;
};

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
// `count` bytes of a repeatable pseudo-random pattern.
std::vector<std::uint8_t> PatternBytes(std::size_t count, std::uint32_t seed);

// Builds package bytes by hand, including malformed ones.
class PackageBytes {
 public:
  explicit PackageBytes(std::uint32_t productId = 0xAABB0011, std::uint32_t sectionCount = 0);
  // Appends a section header and `dataBytes` bytes of data (fewer than `length` for a cut
  // short section).
  PackageBytes& Section(std::uint32_t address, std::uint32_t length, std::uint32_t areaType,
                        std::uint32_t dataBytes, std::uint32_t magic = SECTION_MAGIC);
  // Same, with the data written out in full.
  PackageBytes& Section(std::uint32_t address, std::uint32_t length, std::uint32_t areaType) {
    return Section(address, length, areaType, length);
  }
  PackageBytes& Raw(std::size_t count, std::uint8_t value = 0xEE);
  PackageBytes& SetMagic(std::uint32_t magic);
  PackageBytes& SetSectionCount(std::uint32_t count);

  const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }
  std::string String() const { return std::string(m_bytes.begin(), m_bytes.end()); }

 private:
  PackageHeader m_header;
  std::vector<std::uint8_t> m_bytes;
  bool m_countGiven;
  void RewriteHeader();
};

struct RunResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs the built velora with `args` (no shell involved), VELORA_DEVICE removed from its
// environment unless `deviceEnv` is given.
RunResult RunVelora(const std::vector<std::string>& args, const std::string& deviceEnv = {});

// The built velora started in the background, with VELORA_DEVICE and VELORA_SIM_DEVICES
// removed from its environment and `environment` ("KEY=VALUE") added; its output goes to files.
class VeloraProcess {
 public:
  VeloraProcess(const std::vector<std::string>& args, const std::vector<std::string>& environment);
  ~VeloraProcess();  // kills the process if it still runs
  VeloraProcess(const VeloraProcess&) = delete;
  VeloraProcess& operator=(const VeloraProcess&) = delete;

  void Signal(int signal);
  // What has been written to stderr so far.
  std::string ErrSoFar() const;
  // What has been written to stdout so far.
  std::string OutSoFar() const;
  // Waits for the end and collects the exit code and the output.
  RunResult Wait();

 private:
  ScratchDir m_scratch;
  int m_pid = -1;
};

// Runs velora to its end with `environment` added, as VeloraProcess does.
RunResult RunVeloraWith(const std::vector<std::string>& args, const std::vector<std::string>& environment);

// The lines of `text`, without their line ends.
std::vector<std::string> Lines(const std::string& text);

// The whole file as text; empty when it cannot be read.
std::string ReadText(const std::filesystem::path& file);

// The file's SHA-256 as `sha256sum` prints it (64 lower-case hex digits), computed by that
// program so that the tests check velora against an independent implementation.
std::string Sha256sum(const std::filesystem::path& file);

}  // namespace velora::cli::test
