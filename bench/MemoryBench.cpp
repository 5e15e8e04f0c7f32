// Peak resident memory of a run, flashing a 1 MiB and a 64 MiB package, each in a fresh
// process (this program runs itself as the child). The package is streamed, so the two
// peaks should differ by less than 1 MiB.
//
// Fairness: the simulated device lives in the same process and keeps what is written to it.
// Both packages therefore write the same 256 KiB window of flash over and over (sections of
// 256 KiB at address 0), so the device holds the same 64 pages in both cases, and the child
// clears the device's request log at every progress event. What remains different between
// the two runs is the host's own memory. The 10 ms status-poll sleep is replaced by nothing
// (it does not change memory, and keeps the 64 MiB run short).
//
//   bench_memory              prints the table
//   bench_memory --child PKG  (internal) flashes PKG and prints "baseline_kib peak_kib"
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/UpgradeThread.h"
#include "engine/host/Threads.h"
#include "sim/Simulator.h"
#include "sim/backend/SimBackend.h"
#include "tests/support/files/PackageBuilder.h"
#include "tests/support/files/ScratchFolder.h"
#include "velora/upgrade.h"

extern char** environ;

namespace {

constexpr std::uint32_t PRODUCT = 0xAABB0011;
constexpr std::uint32_t WINDOW = 256u << 10;
const wchar_t* const DEVICE_PATH = L"sim:block1=4,info1=memory";

long PeakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;  // KiB on Linux
}

struct ChildState {
  std::shared_ptr<velora::sim::SimDevice> device;
  bool ok = false;
};

void VELORA_CALLBACK OnEvent(void* user, UpgradeMsgType type, std::int32_t) {
  auto* state = static_cast<ChildState*>(user);
  if (type == UPGRADE_MSG_PROGRESS) {
    state->device->ClearLog();  // the simulator's record of requests, not the host's memory
  } else {
    state->ok = type == UPGRADE_MSG_OK;
  }
}

int Child(const char* package) {
  velora::host::SetSleepReplacement([](std::uint32_t) {});
  ChildState state{velora::sim::FindDevice(DEVICE_PATH)};
  const std::wstring packagePath = std::filesystem::path(package).wstring();
  void* context = upgrade_OpenDevice(DEVICE_PATH, packagePath.c_str(), &OnEvent, &state);
  const long baseline = PeakKiB();
  velora::UpgradeThreadProc(context);  // on this thread: the peak covers the whole run
  upgrade_CloseDevice(context);
  std::printf("%ld %ld %zu\n", baseline, PeakKiB(), state.device->StoredPages());
  return state.ok ? 0 : 1;
}

struct Measurement {
  long baselineKiB = 0;
  long peakKiB = 0;
  std::size_t devicePages = 0;
  bool ok = false;
};

Measurement RunChild(const std::filesystem::path& package) {
  Measurement m;
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return m;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string packageArg = package.string();
  std::vector<char*> argv = {const_cast<char*>(self.c_str()), const_cast<char*>("--child"),
                             const_cast<char*>(packageArg.c_str()), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  std::string output;
  char buffer[256];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) output.append(buffer, n);
  close(pipeFds[0]);
  if (spawned != 0) return m;
  int status = 0;
  waitpid(pid, &status, 0);
  m.ok =
      WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
      std::sscanf(output.c_str(), "%ld %ld %zu", &m.baselineKiB, &m.peakKiB, &m.devicePages) == 3;
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  // The measured run, in the child, opens a "sim:" device through the device layer.
  if (!velora::sim::JoinDeviceLayer()) {
    std::fprintf(stderr, "the simulator could not join the device layer\n");
    return 1;
  }
  if (argc == 3 && std::strcmp(argv[1], "--child") == 0) return Child(argv[2]);

  const velora::test::ScratchFolder scratch("velora-bench-memory");
  const std::filesystem::path& dir = scratch.Path();
  std::printf("%-8s %14s %14s %14s %12s\n", "package", "baseline_KiB", "peak_KiB", "run_KiB",
              "device_pages");
  std::vector<Measurement> results;
  bool ok = true;
  for (const std::uint64_t mib : {1u, 64u}) {
    const auto package = dir / ("package-" + std::to_string(mib) + ".bin");
    if (!velora::test::WriteStreamedPackage(package, PRODUCT, mib << 20, WINDOW)) {
      std::fprintf(stderr, "cannot write %s\n", package.c_str());
      return 1;
    }
    const Measurement m = RunChild(package);
    std::filesystem::remove(package);
    ok = ok && m.ok;
    results.push_back(m);
    std::printf("%4llu MiB %14ld %14ld %14ld %12zu%s\n", static_cast<unsigned long long>(mib),
                m.baselineKiB, m.peakKiB, m.peakKiB - m.baselineKiB, m.devicePages,
                m.ok ? "" : "  (run failed)");
  }
  if (results.size() == 2) {
    std::printf("peak difference 64 MiB - 1 MiB: %ld KiB (goal: under 1024 KiB)\n",
                results[1].peakKiB - results[0].peakKiB);
  }
  return ok ? 0 : 1;
}
