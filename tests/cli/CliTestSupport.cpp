/*
 * Runs the built velora as a child process and prepares the files it works on. PackageBytes keeps
 * a header beside the encoded bytes and writes it again after a change, so the bytes are complete
 * after each call. VeloraProcess sends the child's output to files in its own ScratchDir, where
 * ErrSoFar and OutSoFar can read while it runs; Wait reaps the child and then collects them.
 * RunVelora and RunVeloraWith are that sequence in one call.
 */
#include "tests/cli/CliTestSupport.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace velora::cli::test {

ScratchDir::ScratchDir() {
  // mkdtemp replaces the XXXXXX in place, so the string must be writable and holds the folder's
  // real name afterwards.
  std::string pattern = (std::filesystem::temp_directory_path() / "velora-cli-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  m_path = pattern;
}

ScratchDir::~ScratchDir() {
  // The error_code overload reports a failed removal without throwing, which would end the program
  // from a destructor.
  std::error_code ec;
  std::filesystem::remove_all(m_path, ec);
}

std::vector<std::string> ScratchDir::Entries() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(m_path)) names.push_back(entry.path().filename());
  // The iterator gives entries in no particular order; sorting lets tests compare the list
  // directly.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::vector<std::uint8_t> PatternBytes(std::size_t count, std::uint32_t seed) {
  std::vector<std::uint8_t> bytes(count);
  // A linear congruential generator modulo 2^32. Its low bits repeat after short periods, so the
  // top byte is taken. With seed 0 the state starts at 1, becomes 1015568748, and the first byte
  // is 0x3C.
  std::uint32_t state = seed * 2654435761u + 1;
  for (auto& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<std::uint8_t>(state >> 24);
  }
  return bytes;
}

// A nonzero sectionCount stays as given, so the header can disagree with the sections that follow;
// zero leaves the counting to Section.
PackageBytes::PackageBytes(std::uint32_t productId, std::uint32_t sectionCount)
    : m_header{PACKAGE_MAGIC, productId, 0, sectionCount}, m_countGiven(sectionCount != 0) {
  m_bytes.resize(PACKAGE_HEADER_SIZE);
  RewriteHeader();
}

// Overwrites the start of m_bytes in place, so the vector must already hold PACKAGE_HEADER_SIZE
// bytes; the constructor sees to that.
void PackageBytes::RewriteHeader() {
  std::uint8_t bytes[PACKAGE_HEADER_SIZE];
  EncodePackageHeader(m_header, bytes);
  std::copy(std::begin(bytes), std::end(bytes), m_bytes.begin());
}

// The header states `length` whatever `dataBytes` is: a length of 8192 with 100 data bytes makes a
// section cut short. The data's seed comes from address and length alone, so the shorter data is
// the beginning of what the full section would hold.
PackageBytes& PackageBytes::Section(std::uint32_t address, std::uint32_t length, std::uint32_t areaType,
                                    std::uint32_t dataBytes, std::uint32_t magic) {
  SectionHeader header{};
  header.magic = magic;
  header.address = address;
  header.length = length;
  header.areaType = areaType;
  for (std::uint32_t i = 0; i < SECTION_INFO_SIZE; ++i) header.sectionInfo[i] = static_cast<std::uint8_t>(i);
  std::uint8_t bytes[SECTION_HEADER_SIZE];
  EncodeSectionHeader(header, bytes);
  m_bytes.insert(m_bytes.end(), std::begin(bytes), std::end(bytes));
  const auto data = PatternBytes(dataBytes, address ^ length);
  m_bytes.insert(m_bytes.end(), data.begin(), data.end());
  if (!m_countGiven) {
    ++m_header.sectionCount;
    RewriteHeader();
  }
  return *this;
}

PackageBytes& PackageBytes::Raw(std::size_t count, std::uint8_t value) {
  m_bytes.insert(m_bytes.end(), count, value);
  return *this;
}

PackageBytes& PackageBytes::SetMagic(std::uint32_t magic) {
  m_header.magic = magic;
  RewriteHeader();
  return *this;
}

// Zero counts as given here, unlike in the constructor: later Section calls leave the count alone.
PackageBytes& PackageBytes::SetSectionCount(std::uint32_t count) {
  m_header.sectionCount = count;
  m_countGiven = true;
  RewriteHeader();
  return *this;
}

namespace {

// A file that cannot be opened reads as empty.
std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

VeloraProcess::VeloraProcess(const std::vector<std::string>& args, const std::vector<std::string>& environment) {
  const std::string outPath = (m_scratch / "stdout").string();
  const std::string errPath = (m_scratch / "stderr").string();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

  // The pointers in argv point into these strings, so the list must be complete before the first
  // is taken: growing it could move them. envStrings below follows the same order.
  std::vector<std::string> argStrings{VELORA_BINARY};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : argStrings) argv.push_back(arg.data());
  argv.push_back(nullptr);

  std::vector<std::string> envStrings;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    // The compared lengths, 14 and 19, include the '=', so a variable whose name merely begins the
    // same way is kept.
    if (entry.substr(0, 14) == "VELORA_DEVICE=" || entry.substr(0, 19) == "VELORA_SIM_DEVICES=") continue;
    envStrings.emplace_back(entry);
  }
  // Added after the filter, so a VELORA_DEVICE given by the test reaches the child.
  envStrings.insert(envStrings.end(), environment.begin(), environment.end());
  std::vector<char*> envp;
  for (auto& entry : envStrings) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, VELORA_BINARY, &actions, nullptr, argv.data(), envp.data());
  // Released before the result is checked, so the throw does not leak it.
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " VELORA_BINARY);
  m_pid = pid;
}

// After Wait there is nothing left to do. Otherwise the child is killed and reaped here, before
// m_scratch, destroyed after this body, removes the files it writes to.
VeloraProcess::~VeloraProcess() {
  if (m_pid <= 0) return;
  ::kill(m_pid, SIGKILL);
  int status = 0;
  while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
  }
}

void VeloraProcess::Signal(int signal) {
  if (m_pid > 0) ::kill(m_pid, signal);
}

std::string VeloraProcess::ErrSoFar() const { return Slurp(m_scratch / "stderr"); }
std::string VeloraProcess::OutSoFar() const { return Slurp(m_scratch / "stdout"); }

// Call it once per process, as it gives up m_pid.
RunResult VeloraProcess::Wait() {
  RunResult result;
  int status = 0;
  while (::waitpid(m_pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }
  // The system may reuse the id of a reaped child, so Signal and the destructor must no longer use
  // it.
  m_pid = -1;
  // Death by a signal is reported as a shell does: SIGKILL, 9, gives 137.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = Slurp(m_scratch / "stdout");
  result.err = Slurp(m_scratch / "stderr");
  return result;
}

RunResult RunVeloraWith(const std::vector<std::string>& args, const std::vector<std::string>& environment) {
  VeloraProcess process(args, environment);
  return process.Wait();
}

RunResult RunVelora(const std::vector<std::string>& args, const std::string& deviceEnv) {
  std::vector<std::string> environment;
  // Without a value the variable stays unset, rather than set to an empty string.
  if (!deviceEnv.empty()) environment.push_back("VELORA_DEVICE=" + deviceEnv);
  return RunVeloraWith(args, environment);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A final line end adds no empty line: "a\nb\n" gives two lines, and empty text gives none.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string ReadText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Sha256sum(const std::filesystem::path& file) {
  const std::string command = "sha256sum '" + file.string() + "'";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  char digest[65] = {};
  // The digest comes first in the output, before the file name. If the program prints less, the
  // result is shorter than 64 characters.
  const std::size_t got = std::fread(digest, 1, 64, pipe);
  ::pclose(pipe);
  return std::string(digest, got);
}

}  // namespace velora::cli::test
