/*
 * Starts the velora binary with posix_spawn, its output redirected to two files in a scratch
 * folder owned by the object, so that the output can be read while the process runs. The process
 * id carries the state: positive while there is a child to signal or reap, -1 once Wait has
 * collected it. The free functions at the end build on this by constructing a process and waiting
 * for it at once.
 */
#include "tests/support/VeloraProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <string_view>

#include "tests/support/files/Files.h"

extern char** environ;

namespace velora::test {

std::string VeloraBinary() {
  return VELORA_BINARY;
}

VeloraProcess::VeloraProcess(const std::vector<std::string>& args,
                             const std::vector<std::string>& environment) {
  const std::string outPath = (m_scratch / "stdout").string();
  const std::string errPath = (m_scratch / "stderr").string();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);

  // The program path comes first, as argv[0], then the caller's arguments.
  std::vector<std::string> argStrings{VELORA_BINARY};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // Pointers are taken only once argStrings is complete, because a growing vector would move its
  // strings and leave them dangling. posix_spawn needs the closing null pointer.
  for (auto& arg : argStrings) argv.push_back(arg.data());
  argv.push_back(nullptr);

  std::vector<std::string> envStrings;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    // 14 and 19 are the lengths of the two prefixes with their equals sign, so a longer variable
    // name that merely starts the same way is kept.
    if (entry.substr(0, 14) == "VELORA_DEVICE=" || entry.substr(0, 19) == "VELORA_SIM_DEVICES=")
      continue;
    envStrings.emplace_back(entry);
  }
  // Added after the filtering, so a caller can still set the two removed variables itself.
  envStrings.insert(envStrings.end(), environment.begin(), environment.end());
  std::vector<char*> envp;
  for (auto& entry : envStrings) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, VELORA_BINARY, &actions, nullptr, argv.data(), envp.data());
  // Released before the result is checked, so that the throwing path frees it too.
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " VELORA_BINARY);
  m_pid = pid;
}

VeloraProcess::~VeloraProcess() {
  if (m_pid <= 0) return;
  ::kill(m_pid, SIGKILL);
  int status = 0;
  // The killed child is reaped here so that it does not stay behind as a zombie; a wait
  // interrupted by a signal is taken up again.
  while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
  }
}

void VeloraProcess::Signal(int signal) {
  if (m_pid > 0) ::kill(m_pid, signal);
}

std::string VeloraProcess::ErrSoFar() const {
  return ReadText(m_scratch / "stderr");
}
std::string VeloraProcess::OutSoFar() const {
  return ReadText(m_scratch / "stdout");
}

RunResult VeloraProcess::Wait() {
  RunResult result;
  int status = 0;
  while (::waitpid(m_pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }
  // Cleared as soon as the child is reaped: the system may reuse the id, and the destructor or
  // Signal could otherwise hit an unrelated process.
  m_pid = -1;
  // A death by signal is reported the way shells do it: SIGKILL, number 9, gives 137.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = ReadText(m_scratch / "stdout");
  result.err = ReadText(m_scratch / "stderr");
  return result;
}

RunResult RunVeloraWith(const std::vector<std::string>& args,
                        const std::vector<std::string>& environment) {
  VeloraProcess process(args, environment);
  return process.Wait();
}

RunResult RunVelora(const std::vector<std::string>& args, const std::string& deviceEnv) {
  std::vector<std::string> environment;
  if (!deviceEnv.empty()) environment.push_back("VELORA_DEVICE=" + deviceEnv);
  return RunVeloraWith(args, environment);
}

std::string Sha256sum(const std::filesystem::path& file) {
  const std::string command = "sha256sum '" + file.string() + "'";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  char digest[65] = {};
  // The digest is the first 64 characters of the output line, before the file name. When the
  // program prints nothing, the result is empty.
  const std::size_t got = std::fread(digest, 1, 64, pipe);
  ::pclose(pipe);
  return std::string(digest, got);
}

}  // namespace velora::test
