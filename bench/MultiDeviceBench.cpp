// `velora flash --all` on many devices at once, against one device alone: the same code the
// command runs (the station library's loop with fixed sockets, one run thread per device, and
// the command line's front end of it), against simulated devices with flash delays like a real
// part's.
//
//   bench_multi_device              measures 1 and 16 devices, each in a process of its own
//                                   (so that peak memory is each one's own), and prints a table
//   bench_multi_device --devices N  one measurement, printed as one JSON line
//
// Figures: wall time, process CPU time per device-MiB written, peak resident memory.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/Sha256.h"
#include "cli/flash/FixedSetView.h"
#include "cli/packages/PackageFile.h"
#include "sim/backend/SimBackend.h"
#include "tests/support/files/Files.h"
#include "tests/support/files/PackageBuilder.h"
#include "tests/support/files/PatternBytes.h"
#include "tests/support/files/ScratchFolder.h"

extern char** environ;

namespace {

using namespace velora::cli;

constexpr std::uint32_t PRODUCT = 0xAABB0011;
constexpr std::uint32_t PACKAGE_BYTES = 512u << 10;
// As in bench_upgrade's ParallelDevices: 20 ms per erased 4 KiB chunk, 5 ms per written 4 KiB
// block; the engine adds its own 10 ms before each status poll.
constexpr const char* FLASH_DELAYS = "erase_delay_us=20000,write_delay_us=5000";

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long PeakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

int Measure(int devices) {
  const velora::test::ScratchFolder scratch("velora-bench-multi");
  const auto package = scratch / "package.bin";
  velora::test::WriteBytes(
      package, velora::test::BuildPackage(
                   PRODUCT, {{0, 1, velora::test::PatternBytes(PACKAGE_BYTES, 7), {}}}));
  PackageFile file;
  std::string error;
  PackageIdentity identity;
  identity.path = package.string();
  identity.productId = PRODUCT;
  if (!file.Open(identity.path, error)) {
    std::fprintf(stderr, "cannot prepare the package: %s\n", error.c_str());
    return 1;
  }
  const std::shared_ptr<const velora::Package> packageObject = file.Read();
  identity.size = packageObject->Size();
  identity.sha256 = velora::base::Sha256::ToHex(packageObject->Sha256());
  std::ostringstream out, err;
  Console console{out, err, false, false};
  Output output(console, "flash", true, true);
  RecordFile noRecord;
  FlashSession session(output, identity, packageObject, noRecord, ProgressStyle::Hidden, {});

  std::vector<DeviceIdentity> targets;
  for (int i = 0; i < devices; ++i) {
    targets.push_back({"sim:info2=B" + std::to_string(i) + "," + FLASH_DELAYS,
                       "BENCH" + std::to_string(i),
                       {},
                       {}});
  }
  const double cpuBefore = CpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  const auto outcomes = FixedSetView(session, targets).Flash();
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = CpuSeconds() - cpuBefore;

  bool allOk = true;
  for (const FlashOutcome& outcome : outcomes) allOk = allOk && outcome.ok;
  const double deviceMiB = devices * (PACKAGE_BYTES / (1024.0 * 1024.0));
  nlohmann::json line = {{"devices", devices},
                         {"ok", allOk},
                         {"wall_s", wall},
                         {"cpu_s", cpu},
                         {"cpu_ms_per_device_mib", cpu * 1000 / deviceMiB},
                         {"peak_rss_kib", PeakKiB()}};
  std::printf("%s\n", line.dump().c_str());
  return allOk ? 0 : 1;
}

// Runs this program again with --devices N and parses its line.
nlohmann::json MeasureInChild(int devices) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const velora::test::ScratchFolder scratch("velora-bench-multi");
  const auto output = scratch / "measurement.json";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::string count = std::to_string(devices);
  std::vector<char*> argv = {const_cast<char*>(self.c_str()), const_cast<char*>("--devices"),
                             count.data(), nullptr};
  pid_t pid = 0;
  int status = -1;
  if (posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ) == 0)
    waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  return nlohmann::json::parse(velora::test::ReadText(output), nullptr, false);
}

}  // namespace

int main(int argc, char** argv) {
  // The measured flash, in the child, opens "sim:" devices through the device layer.
  if (!velora::sim::JoinDeviceLayer()) {
    std::fprintf(stderr, "the simulator could not join the device layer\n");
    return 1;
  }
  if (argc == 3 && std::string(argv[1]) == "--devices") return Measure(std::atoi(argv[2]));
  const nlohmann::json one = MeasureInChild(1);
  const nlohmann::json many = MeasureInChild(16);
  if (one.is_discarded() || many.is_discarded() || !one.value("ok", false) ||
      !many.value("ok", false)) {
    std::fprintf(stderr, "a measurement failed\n");
    return 1;
  }
  std::printf("%-8s %10s %10s %22s %16s\n", "devices", "wall s", "CPU s", "CPU ms per device-MiB",
              "peak RSS KiB");
  for (const nlohmann::json* m : {&one, &many}) {
    std::printf("%-8d %10.3f %10.3f %22.1f %16ld\n", m->at("devices").get<int>(),
                m->at("wall_s").get<double>(), m->at("cpu_s").get<double>(),
                m->at("cpu_ms_per_device_mib").get<double>(), m->at("peak_rss_kib").get<long>());
  }
  std::printf("16 devices at once take %.2f times the wall time of one (goal: at most 1.2)\n",
              many.at("wall_s").get<double>() / one.at("wall_s").get<double>());
  return 0;
}
