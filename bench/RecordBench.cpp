// `velora record` on a long production record: its peak memory, which must not grow with the
// record (goal: a 100 MB record within 64 MiB, text and --json alike).
//
//   bench_record [MEGABYTES]   writes a record of about MEGABYTES (default 100) as a line of
//                              16 sockets writes it (a started and a result line per board,
//                              every board its own serial, one in 20 failed, every 50th run
//                              cut off), then runs `velora record` and `velora record --json`
//                              on it and prints each one's peak resident memory and time;
//                              exit 1 when one is over the goal
//
// docs/performance.md records a run.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "station/RecordLine.h"
#include "station/RunIds.h"
#include "tests/support/VeloraProcess.h"
#include "tests/support/files/ScratchFolder.h"

extern char** environ;

namespace {

constexpr long GOAL_KIB = 64 * 1024;
constexpr int SOCKETS = 16;

void WriteRecord(const std::string& path, std::uint64_t bytes) {
  using velora::station::RecordLine;
  std::ofstream out(path, std::ios::binary);
  velora::station::RunIds ids;
  RecordLine line;
  line.package = {"firmware-2026-12.bin", 124144, std::string(64, 'c'), 0xAABB0011};
  line.tags = {"line-3", "kim"};
  std::uint64_t written = 0;
  for (std::uint64_t board = 0; written < bytes; ++board) {
    char serial[32];
    std::snprintf(serial, sizeof serial, "SN%010llu", static_cast<unsigned long long>(board));
    line.runId = ids.Next();
    line.time = "2026-12-17T07:10:03.125Z";
    line.device = {"usb:1-4." + std::to_string(board % SOCKETS) + ":0", serial, 0x1d50, 0x6089};
    line.event = RecordLine::Event::Started;
    std::string text = velora::JsonLine(velora::station::RecordLineJson(line)) + "\n";
    if (board % 50 != 49) {
      const bool ok = board % 20 != 7;
      line.event = RecordLine::Event::Result;
      line.ok = ok;
      line.exitCode = ok ? 0 : 1;
      line.result = ok ? "ok" : "erase-error";
      line.message = ok ? "upgrade ok" : "erase flash fail!";
      line.reason = ok ? "every section was written and verified"
                       : "section 1 at 0x08000000: the device stalled the erase request";
      line.stage = ok ? "finished" : "erase";
      line.seconds = 3.214;
      text += velora::JsonLine(velora::station::RecordLineJson(line)) + "\n";
    }
    out << text;
    written += text.size();
  }
}

// Runs velora with `args`, its output thrown away; its peak resident memory in KiB, or -1.
long PeakKiB(const std::vector<std::string>& args, double& seconds) {
  std::vector<std::string> all{velora::test::VeloraBinary()};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return usage.ru_maxrss;  // KiB on Linux
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100;
  if (megabytes == 0 || megabytes > 10000) {
    std::fprintf(stderr, "usage: bench_record [MEGABYTES from 1 to 10000]\n");
    return 2;
  }
  const velora::test::ScratchFolder scratch("velora-bench-record");
  const std::string record = (scratch / "record.jsonl").string();
  WriteRecord(record, megabytes * 1000 * 1000);
  int failed = 0;
  for (const bool json : {false, true}) {
    std::vector<std::string> args{"record", record};
    if (json) args.insert(args.begin() + 1, "--json");
    double seconds = 0;
    const long kib = PeakKiB(args, seconds);
    if (kib < 0) {
      std::fprintf(stderr, "velora record%s failed\n", json ? " --json" : "");
      return 1;
    }
    std::printf("velora record%-7s %llu MB: peak %.1f MiB in %.1f s (goal: %ld MiB)\n",
                json ? " --json" : "", static_cast<unsigned long long>(megabytes), kib / 1024.0,
                seconds, GOAL_KIB / 1024);
    if (kib > GOAL_KIB) failed = 1;
  }
  return failed;
}
