// bench_bare_sleeps N: sleeps N times 10 ms, the way a run waits before each status read, and
// nothing else. The yardstick for timing a whole `velora flash` process: a run of N written
// blocks cannot be faster than this program, so their ratio is the host's share.
#include <chrono>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
  const long count = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1024;
  for (long i = 0; i < count; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return 0;
}
