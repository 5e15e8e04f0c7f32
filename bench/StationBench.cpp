// `velora flash --station` as a line runs it: sockets whose boards land at random times, each
// flashed with a real part's delays, for a while.
//
//   bench_station                 16 sockets, boards arriving over a minute: how long each board
//                                 took from its arrival to its result, against the time one
//                                 board alone takes (goal: every board within 1.2 times it);
//                                 the station's CPU time and memory, per hour of running
//   bench_station --soak SECONDS  the same for SECONDS (an hour: 3600), and a fifth of the
//                                 boards pulled out mid-flash; fails (exit 1) when descriptors,
//                                 threads or memory grew, or a record line does not parse
//   --sockets N                   another number of sockets
//
// docs/performance.md records a run.
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/VeloraProcess.h"
#include "tests/support/files/Files.h"
#include "tests/support/files/PatternBytes.h"
#include "tests/support/files/ScratchFolder.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using velora::test::ReadText;
using velora::test::ScratchFolder;

// As bench_multi_device: 20 ms per erased 4 KiB, 5 ms per written 4 KiB block.
constexpr const char* FLASH_DELAYS = ",erase_delay_us=20000,write_delay_us=5000";
constexpr std::size_t PACKAGE_BYTES = 128u << 10;

// A simulated board keeps its state for the life of the process that opened it, as a real one
// keeps its flash: the boards of a socket come from a small pool, so that what the station
// holds, not what the simulator keeps, is what grows or not.
constexpr int BOARDS_PER_SOCKET = 4;

struct Board {
  std::string serial;
  int socket = 0;
  int resultsBefore = 0;  // the results of this serial when it landed
  int startsBefore = 0;
  Clock::time_point arrived;
  bool pullOut = false;  // soak: pulled out while it flashes
  bool gone = false;
  bool started = false;
};

// What /proc says of a process: open descriptors, threads, resident memory.
struct ProcessState {
  std::size_t descriptors = 0;
  long threads = 0;
  long residentKiB = 0;
};

ProcessState StateOf(int pid) {
  ProcessState state;
  const std::string proc = "/proc/" + std::to_string(pid);
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator(proc + "/fd", error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error))
    ++state.descriptors;
  std::ifstream status(proc + "/status");
  std::string key;
  while (status >> key) {
    if (key == "Threads:") status >> state.threads;
    if (key == "VmRSS:") status >> state.residentKiB;
  }
  return state;
}

double Percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(share * static_cast<double>(values.size() - 1))];
}

struct Options {
  int sockets = 16;
  double seconds = 60;
  bool soak = false;
};

class StationRun {
 public:
  explicit StationRun(const Options& options) : m_options(options), m_random(2026) {
    const auto data = velora::test::PatternBytes(PACKAGE_BYTES, 7);
    velora::test::WriteBytes(m_dir / "data.bin", data);
    m_package = (m_dir / "fw.bin").string();
    velora::test::RunVelora({"pack", "--product", "0xAABB0011", "-o", m_package, "--section",
                             "0:1:" + (m_dir / "data.bin").string()});
    Plug();
  }

  // One board alone, start to end, as the station's record measures it.
  double SoloSeconds() {
    const std::string record = (m_dir / "solo.jsonl").string();
    velora::test::RunVelora({"flash", "--record", record, "--device", Device("SOLO"), m_package});
    const auto lines = velora::test::EventLines(ReadText(record), "result");
    return lines.empty() ? 0 : nlohmann::json::parse(lines.back())["seconds"].get<double>();
  }

  int Run(double solo) {
    const std::string record = (m_dir / "station.jsonl").string();
    velora::test::VeloraProcess station(
        {"flash", "--station", "--json", "--record", record, m_package},
        {"VELORA_SIM_DEVICES=@" + (m_dir / "devices.txt").string()});
    std::this_thread::sleep_for(1s);
    const ProcessState idleBefore = StateOf(station.Pid());
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(m_options.seconds));
    std::vector<Clock::time_point> nextArrival(m_options.sockets);
    for (auto& next : nextArrival) next = start + RandomDelay(m_options.seconds / 4);
    std::vector<int> inSocket(m_options.sockets, -1);
    std::vector<double> ratios;
    std::size_t lineCount = 0;
    long peakKiB = 0;
    // After the arrivals, the boards still in their sockets get a minute to end.
    while (Clock::now() < end || (Running(inSocket) && Clock::now() < end + 60s)) {
      const auto results = ResultsBySerial(record, lineCount);
      const auto now = Clock::now();
      for (int s = 0; s < m_options.sockets; ++s) {
        if (inSocket[s] >= 0) {
          Board& board = m_boards[static_cast<std::size_t>(inSocket[s])];
          const bool ended = m_resultCount[board.serial] > board.resultsBefore;
          const bool started = m_startCount[board.serial] > board.startsBefore;
          board.started = board.started || started;
          if (board.pullOut && started && !ended) {
            nextArrival[s] = Leave(s, inSocket);  // out while it flashes
          } else if (ended) {
            const double took =
                std::chrono::duration<double>(results.at(board.serial) - board.arrived).count();
            if (!board.pullOut) ratios.push_back(took / solo);
            nextArrival[s] = Leave(s, inSocket);
          }
        } else if (now < end && now >= nextArrival[s]) {
          Arrive(s, inSocket);
        }
      }
      const long resident = StateOf(station.Pid()).residentKiB;
      peakKiB = std::max(peakKiB, resident);
      m_resident.push_back({std::chrono::duration<double>(now - start).count(), resident});
      std::this_thread::sleep_for(10ms);
    }
    std::this_thread::sleep_for(1s);
    const ProcessState idleAfter = StateOf(station.Pid());
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    station.Signal(SIGTERM);
    const auto ended = station.Wait();
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return Report(solo, ratios, wall, cpu, peakKiB, idleBefore, idleAfter, record, ended.exitCode);
  }

 private:
  std::string Device(const std::string& serial) const {
    return "sim:serial=" + serial + ",image1=" + (m_dir / (serial + ".img")).string() +
           FLASH_DELAYS;
  }

  Clock::duration RandomDelay(double seconds) {
    std::uniform_real_distribution<double> spread(0, seconds);
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(spread(m_random)));
  }

  static bool Running(const std::vector<int>& inSocket) {
    return std::any_of(inSocket.begin(), inSocket.end(), [](int b) { return b >= 0; });
  }

  void Arrive(int socket, std::vector<int>& inSocket) {
    Board board;
    board.serial =
        "S" + std::to_string(socket) + "-" + std::to_string(m_landed[socket]++ % BOARDS_PER_SOCKET);
    board.socket = socket;
    board.resultsBefore = m_resultCount[board.serial];
    board.startsBefore = m_startCount[board.serial];
    board.arrived = Clock::now();
    board.pullOut = m_options.soak && std::uniform_int_distribution<int>(0, 4)(m_random) == 0;
    inSocket[socket] = static_cast<int>(m_boards.size());
    m_boards.push_back(board);
    Plug();
  }

  // Takes the socket's board out; returns when the next one may land. The socket stays empty a
  // moment: a board taken out and put back faster than the station looks at the device list
  // is, to it, a board that never left.
  Clock::time_point Leave(int socket, std::vector<int>& inSocket) {
    Board& board = m_boards[static_cast<std::size_t>(inSocket[socket])];
    board.gone = true;
    inSocket[socket] = -1;
    Plug();
    std::error_code ignored;
    std::filesystem::remove(m_dir / (board.serial + ".img"), ignored);
    return Clock::now() + 300ms + RandomDelay(4);
  }

  void Plug() {
    const std::string list = (m_dir / "devices.txt").string();
    {
      std::ofstream out(list + ".new");
      for (const Board& board : m_boards) {
        if (!board.gone) out << Device(board.serial) << "\n";
      }
    }
    std::filesystem::rename(list + ".new", list);
  }

  // When each board's result came (its start plus its seconds), by serial; notes started ones.
  std::map<std::string, Clock::time_point> ResultsBySerial(const std::string& record,
                                                           std::size_t& lines) {
    // Only whole lines: the last one may be read while the station appends it.
    std::string text = ReadText(record);
    text.erase(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
    const auto all = velora::test::Lines(text);
    for (std::size_t i = lines; i < all.size(); ++i) {
      const auto line = nlohmann::json::parse(all[i], nullptr, false);
      if (line.is_discarded()) continue;
      const std::string serial = line.value("serial", "");
      if (line["event"] == "started") ++m_startCount[serial];
      if (line["event"] == "result") {
        // The record's clock is the wall clock; seen now is close enough at 10 ms steps.
        m_results[serial] = Clock::now();
        ++m_resultCount[serial];
      }
    }
    lines = all.size();
    return m_results;
  }

  int Report(double solo, const std::vector<double>& ratios, double wall, double cpu, long peakKiB,
             const ProcessState& before, const ProcessState& after, const std::string& record,
             int exitCode) {
    std::size_t badLines = 0, results = 0, started = 0;
    for (const std::string& line : velora::test::Lines(ReadText(record))) {
      const auto json = nlohmann::json::parse(line, nullptr, false);
      if (json.is_discarded()) {
        ++badLines;
        continue;
      }
      results += json["event"] == "result" ? 1 : 0;
      started += json["event"] == "started" ? 1 : 0;
    }
    const double within = static_cast<double>(std::count_if(ratios.begin(), ratios.end(),
                                                            [](double r) { return r <= 1.2; })) /
                          static_cast<double>(std::max<std::size_t>(ratios.size(), 1));
    std::printf(
        "sockets %d, %.0f s of arrivals, %zu boards (%zu started, %zu results), one board "
        "alone %.2f s\n",
        m_options.sockets, m_options.seconds, m_boards.size(), started, results, solo);
    std::printf("arrival to result / alone: median %.2f, p95 %.2f, max %.2f; within 1.2: %.0f %%\n",
                Percentile(ratios, 0.5), Percentile(ratios, 0.95), Percentile(ratios, 1.0),
                within * 100);
    std::printf("station CPU %.1f s in %.0f s: %.0f s per hour; peak memory %ld KiB\n", cpu, wall,
                cpu * 3600 / wall, peakKiB);
    std::printf("idle before/after: %zu/%zu descriptors, %ld/%ld threads, %ld/%ld KiB resident\n",
                before.descriptors, after.descriptors, before.threads, after.threads,
                before.residentKiB, after.residentKiB);
    std::printf("record: %zu lines that do not parse; station exit code %d\n", badLines, exitCode);
    std::string missed;
    for (const Board& board : m_boards) {
      if (!board.started) missed += " " + board.serial;
    }
    if (!missed.empty()) std::printf("boards never started:%s\n", missed.c_str());
    // The allocator keeps what the busiest moment needed (a thread's arena per run at once), so
    // memory is compared between the second and the last quarter of the run: a leak grows
    // with the boards, a high-water mark does not.
    const auto meanBetween = [&](double from, double to) {
      double sum = 0;
      std::size_t n = 0;
      for (const auto& [when, kib] : m_resident) {
        if (when < from * m_options.seconds || when >= to * m_options.seconds) continue;
        sum += static_cast<double>(kib);
        ++n;
      }
      return n > 0 ? sum / static_cast<double>(n) : 0.0;
    };
    const double early = meanBetween(0.25, 0.5);
    const double late = meanBetween(0.75, 1.0);
    std::printf("resident memory, mean: %.0f KiB in the second quarter, %.0f KiB in the last\n",
                early, late);
    if (!m_options.soak) return 0;
    const bool grew = late > early * 1.1 && late > early + 8192;
    const bool leaked =
        after.descriptors > before.descriptors || after.threads > before.threads || grew;
    const bool ok = !leaked && badLines == 0 && started == m_boards.size() && exitCode == 143;
    std::printf("soak: %s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
  }

  Options m_options;
  std::mt19937 m_random;
  ScratchFolder m_dir{"bench-station"};
  std::string m_package;
  std::vector<Board> m_boards;
  std::map<int, int> m_landed;  // boards landed in each socket
  std::map<std::string, int> m_startCount;
  std::map<std::string, int> m_resultCount;
  std::map<std::string, Clock::time_point> m_results;
  std::vector<std::pair<double, long>> m_resident;  // seconds since the start, KiB
};

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--soak" && i + 1 < argc) {
      options.soak = true;
      options.seconds = std::atof(argv[++i]);
    } else if (arg == "--sockets" && i + 1 < argc) {
      options.sockets = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: bench_station [--soak SECONDS] [--sockets N]\n");
      return 2;
    }
  }
  if (options.sockets < 1 || options.seconds <= 0) {
    std::fprintf(stderr, "bench_station: --sockets and --soak take numbers above 0\n");
    return 2;
  }
  StationRun run(options);
  const double solo = run.SoloSeconds();
  if (solo <= 0) {
    std::fprintf(stderr, "bench_station: one board alone could not be flashed\n");
    return 1;
  }
  return run.Run(solo);
}
