#include "sim/usbip/VhciBoards.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/Utf8.h"

namespace velora::sim::usbip {
namespace {

namespace fs = std::filesystem;

constexpr int VDEV_ST_NULL = 4;  // a free port in the status file

struct FreePort {
  int controller;
  std::uint32_t port;
  std::uint32_t rhport;  // 0-based port on the controller's high-speed root hub
};

// The status file of controller `n`: "status" for the first, "status.N" for the others.
fs::path StatusFile(int controller) {
  return fs::path(VHCI_SYSFS) /
         (controller == 0 ? std::string("status") : "status." + std::to_string(controller));
}

// Free high-speed ports, controller by controller: [controller][i] is its i-th free port.
std::vector<std::vector<FreePort>> FreeHighSpeedPorts() {
  std::vector<std::vector<FreePort>> controllers;
  for (int controller = 0;; ++controller) {
    std::ifstream status(StatusFile(controller));
    if (!status) break;
    std::vector<FreePort> free;
    std::string line;
    std::getline(status, line);  // the column titles
    std::uint32_t rhport = 0;    // high-speed lines come in root-hub port order
    while (std::getline(status, line)) {
      std::istringstream fields(line);
      std::string hub;
      std::uint32_t port = 0;
      int state = 0;
      if (!(fields >> hub >> port >> state) || hub != "hs") continue;
      if (state == VDEV_ST_NULL) free.push_back({controller, port, rhport});
      ++rhport;
    }
    controllers.push_back(std::move(free));
  }
  return controllers;
}

// Up to `count` free ports, taken across the controllers in turn.
std::vector<FreePort> SpreadPorts(std::size_t count) {
  const std::vector<std::vector<FreePort>> controllers = FreeHighSpeedPorts();
  std::vector<FreePort> chosen;
  for (std::size_t round = 0; chosen.size() < count; ++round) {
    bool any = false;
    for (const std::vector<FreePort>& free : controllers) {
      if (round >= free.size() || chosen.size() == count) continue;
      chosen.push_back(free[round]);
      any = true;
    }
    if (!any) break;
  }
  return chosen;
}

// The bus number of controller `n`'s high-speed root hub (the one whose speed is 480).
int HighSpeedBus(int controller) {
  const fs::path platform =
      fs::path(VHCI_SYSFS).parent_path() / ("vhci_hcd." + std::to_string(controller));
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(platform, error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("usb", 0) != 0) continue;
    std::ifstream speed(entry.path() / "speed");
    std::string text;
    if (speed >> text && text == "480") return std::atoi(name.c_str() + 3);
  }
  return 0;
}

bool WriteSysfs(const char* file, const std::string& text, int& error) {
  std::FILE* f = std::fopen((std::string(VHCI_SYSFS) + "/" + file).c_str(), "w");
  if (f == nullptr) {
    error = errno;
    return false;
  }
  const bool written = std::fputs(text.c_str(), f) >= 0;
  const bool closed = std::fclose(f) == 0;  // sysfs reports the refusal at the flush
  error = errno;
  return written && closed;
}

}  // namespace

std::unique_ptr<VhciBoards> VhciBoards::Attach(const std::vector<std::wstring>& paths,
                                               std::string& problem) {
  std::error_code ignored;
  if (!fs::exists(VHCI_SYSFS, ignored)) {
    problem = "the USB/IP virtual host controller is not loaded: run 'modprobe vhci-hcd' as root";
    return nullptr;
  }
  if (::access((std::string(VHCI_SYSFS) + "/attach").c_str(), W_OK) != 0) {
    problem =
        "attaching boards to the USB/IP virtual host controller needs root: run "
        "'sudo velora sim attach ...'";
    return nullptr;
  }
  const std::vector<FreePort> ports = SpreadPorts(paths.size());
  if (ports.size() < paths.size()) {
    problem = "the USB/IP virtual host controller has " + std::to_string(ports.size()) +
              " free high-speed ports, " + std::to_string(paths.size()) + " boards were asked for";
    return nullptr;
  }

  std::unique_ptr<VhciBoards> boards(new VhciBoards());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    std::uint32_t simError = 0;
    std::unique_ptr<SimUsbDevice> device = SimUsbDevice::Open(paths[i], &simError);
    if (!device) {
      problem = "board " + std::to_string(i + 1) + " (" + base::WideToUtf8ForDisplay(paths[i]) +
                ") could not be opened, error " + std::to_string(simError);
      return nullptr;  // the destructor detaches the others
    }
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
      problem = std::string("no socket pair: ") + std::strerror(errno);
      return nullptr;
    }
    const FreePort& port = ports[i];
    const std::uint32_t devid = (1u << 16) | static_cast<std::uint32_t>(i + 1);
    const std::string line = std::to_string(port.port) + " " + std::to_string(pair[1]) + " " +
                             std::to_string(devid) + " " + std::to_string(USBIP_SPEED_HIGH);
    int error = 0;
    const bool attached = WriteSysfs("attach", line, error);
    ::close(pair[1]);  // the kernel holds its own reference once attached
    if (!attached) {
      ::close(pair[0]);
      problem = "the USB/IP virtual host controller refused board " + std::to_string(i + 1) +
                " on port " + std::to_string(port.port) + ": " + std::strerror(error);
      return nullptr;
    }
    const int bus = HighSpeedBus(port.controller);
    AttachedBoard board;
    board.simPath = paths[i];
    board.port = port.port;
    board.usbPath =
        bus == 0 ? std::string()
                 : "usb:" + std::to_string(bus) + "-" + std::to_string(port.rhport + 1) + ":0";
    boards->m_boards.push_back(std::move(board));
    boards->m_links.push_back(std::make_unique<UsbipLink>(pair[0], std::move(device)));
  }
  return boards;
}

VhciBoards::~VhciBoards() {
  DetachAll();
}

void VhciBoards::DetachAll() {
  for (std::size_t i = 0; i < m_links.size(); ++i) {
    int error = 0;
    // A board the host has let go of already is no longer attached: nothing to undo.
    if (m_links[i]->Serving()) WriteSysfs("detach", std::to_string(m_boards[i].port), error);
    m_links[i]->Stop();
  }
  m_links.clear();
}

int VhciBoards::Serving() const {
  int serving = 0;
  for (const auto& link : m_links) serving += link->Serving() ? 1 : 0;
  return serving;
}

}  // namespace velora::sim::usbip
