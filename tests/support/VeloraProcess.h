// The built velora run as a process of its own, the way a user starts it (POSIX builds): to its
// end, or in the background with its output going to files that the test reads as it goes.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/files/ScratchFolder.h"

namespace velora::test {

struct RunResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Where the built velora is.
std::string VeloraBinary();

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
  int Pid() const { return m_pid; }
  // What has been written to stderr so far.
  std::string ErrSoFar() const;
  // What has been written to stdout so far.
  std::string OutSoFar() const;
  // Waits for the end and collects the exit code and the output.
  RunResult Wait();

 private:
  ScratchFolder m_scratch{"velora-process"};
  int m_pid = -1;
};

// Runs velora to its end with `environment` added, as VeloraProcess does.
RunResult RunVeloraWith(const std::vector<std::string>& args,
                        const std::vector<std::string>& environment);

// The file's SHA-256 as `sha256sum` prints it (64 lower-case hex digits), computed by that
// program so that the tests check velora against an independent implementation.
std::string Sha256sum(const std::filesystem::path& file);

}  // namespace velora::test
