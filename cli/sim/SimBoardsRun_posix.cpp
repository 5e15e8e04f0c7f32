/*
 * Keeps simulated boards on offer until a stop signal arrives, on the local USB stack or to USB/IP
 * clients. Both run functions take the same course: block the signals, build the boards or the
 * server from the paths, print a line per board, sleep in Wait, then tear down. A failed build
 * prints its problem text and ends with EXIT_FAILED without waiting.
 */
#include "cli/sim/SimBoardsRun.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <ostream>
#include <thread>

#include "base/Utf8.h"
#include "sim/usbip/UsbipServer.h"
#ifdef __linux__
#include "sim/usbip/VhciBoards.h"
#endif

namespace velora::cli {
namespace {

// Ctrl-C and SIGTERM, taken by sigwait: blocked here before any board thread starts, so that
// every thread inherits the mask and the main thread alone receives them.
class StopSignals {
 public:
  // The old mask goes to m_before for the destructor. From here on a Ctrl-C stays pending instead
  // of ending the process, so one sent during start-up is picked up by Wait.
  StopSignals() {
    sigemptyset(&m_set);
    sigaddset(&m_set, SIGINT);
    sigaddset(&m_set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &m_set, &m_before);
  }
  ~StopSignals() { pthread_sigmask(SIG_SETMASK, &m_before, nullptr); }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  int Wait() const {
    int signal = 0;
    sigwait(&m_set, &signal);
    return signal;
  }

 private:
  sigset_t m_set;
  sigset_t m_before;
};

// Empty without a serial, else the text up to the next comma or the end. In
// "sim:serial=AB12,block1=8" `at` is 4 and the comma is at 15, so 15 - 4 - 7 takes the 4
// characters AB12.
std::string SerialOf(const std::wstring& path) {
  const std::string text = base::WideToUtf8ForDisplay(path);
  const std::size_t at = text.find("serial=");
  if (at == std::string::npos) return {};
  return text.substr(at + 7, text.find(',', at) - at - 7);
}

}  // namespace

int RunSimAttach(const std::vector<std::wstring>& paths, Console& console) {
#ifdef __linux__
  const StopSignals signals;
  std::string problem;
  const std::unique_ptr<sim::usbip::VhciBoards> boards =
      sim::usbip::VhciBoards::Attach(paths, problem);
  if (!boards) {
    console.err << "velora sim attach: " << problem << "\n";
    return EXIT_FAILED;
  }
  for (std::size_t i = 0; i < boards->Boards().size(); ++i) {
    const sim::usbip::AttachedBoard& board = boards->Boards()[i];
    console.out << "board " << i + 1 << "  " << (board.usbPath.empty() ? "?" : board.usbPath)
                << "  serial " << SerialOf(board.simPath) << "  vhci port " << board.port << "\n";
  }
  console.out << paths.size() << (paths.size() == 1 ? " board" : " boards")
              << " attached; Ctrl-C detaches" << std::endl;
  // `boards` is destroyed before `signals`, so a second Ctrl-C cannot cut the detaching short: it
  // stays blocked until the mask is restored.
  signals.Wait();
  console.out << "detaching" << std::endl;
  return EXIT_OK;  // the boards detach as they go out of scope
#else
  (void)paths;
  console.err << "velora sim attach: attaching to this machine's USB stack needs Linux\n";
  return EXIT_FAILED;
#endif
}

int RunSimServe(const std::vector<std::wstring>& paths, const std::string& host, std::uint16_t port,
                Console& console) {
  const StopSignals signals;
  std::string problem;
  const std::unique_ptr<sim::usbip::UsbipServer> server =
      sim::usbip::UsbipServer::Listen(host, port, paths, problem);
  if (!server) {
    console.err << "velora sim serve: " << problem << "\n";
    return EXIT_FAILED;
  }
  for (std::size_t i = 0; i < server->Devices().size(); ++i) {
    console.out << "board " << i + 1 << "  busid " << server->Devices()[i].busid << "  serial "
                << SerialOf(paths[i]) << "\n";
  }
  console.out << "serving " << paths.size() << (paths.size() == 1 ? " board" : " boards")
              << " over USB/IP on " << host << " port " << server->Port()
              << " (no authentication); Ctrl-C stops" << std::endl;
  std::atomic<bool> stop{false};
  // Run needs its own thread because this one sleeps in sigwait. The join must precede the return,
  // as the thread uses `stop` and `server` by reference.
  std::thread accepting([&] { server->Run(stop); });
  signals.Wait();
  stop = true;
  accepting.join();
  return EXIT_OK;
}

}  // namespace velora::cli
