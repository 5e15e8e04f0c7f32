// velora sim attach / velora sim serve: simulated bootloaders as USB devices, on this machine's
// own USB stack (through the USB/IP virtual host controller) or for USB/IP clients.
#include <memory>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "base/Utf8.h"
#include "cli/common/Commands.h"
#include "cli/sim/SimBoardsRun.h"
#include "sim/usbip/SimBoards.h"
#include "sim/usbip/UsbipWire.h"

namespace velora::cli {
namespace {

constexpr const char* SETTINGS_HELP =
    "The simulator's settings as a sim: path takes them, with or without 'sim:' (e.g. "
    "block1=8,image1=flash-%d.img); %d is the board's number";

// CLI11 fills one of these per subcommand while parsing. Attach has no --listen option, so its
// `listen` keeps the default and is not read.
struct SimOptions {
  int count = 1;
  std::string settings;
  std::string listen = "127.0.0.1:" + std::to_string(sim::usbip::USBIP_PORT);
};

// "ADDR:PORT", "[IPV6]:PORT" or "ADDR" alone (the USB/IP port).
bool SplitListen(const std::string& text, std::string& host, std::uint16_t& port) {
  std::string portText;
  if (!text.empty() && text.front() == '[') {
    // An IPv6 address has colons of its own, so the brackets mark its end: "[::1]:3240" gives
    // close 4, host "::1" and port text "3240". After the bracket only a colon or the end of the
    // text is accepted.
    const std::size_t close = text.find(']');
    if (close == std::string::npos) return false;
    host = text.substr(1, close - 1);
    if (close + 1 < text.size()) {
      if (text[close + 1] != ':') return false;
      portText = text.substr(close + 2);
    }
  } else {
    // Splits at the last colon. Without one, substr(0, npos) takes the whole text as the host and
    // the port text stays empty.
    const std::size_t colon = text.rfind(':');
    host = text.substr(0, colon);
    if (colon != std::string::npos) portText = text.substr(colon + 1);
  }
  port = sim::usbip::USBIP_PORT;
  if (portText.empty()) return !host.empty();
  // With one to five digits std::stoul can neither throw nor overflow; 99999 passes here and is
  // refused by the 65535 limit below. Signs and spaces are refused too.
  if (portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  const unsigned long value = std::stoul(portText);
  if (value > 65535) return false;
  port = static_cast<std::uint16_t>(value);
  return !host.empty();
}

// Turns the options into device paths. On failure it prints the reason under the command's name
// and returns nullopt, which the callers turn into EXIT_USAGE. The preset problem text serves the
// case where the conversion fails and SimBoardPaths is not called.
std::optional<std::vector<std::wstring>> Boards(const SimOptions& options, const char* command,
                                                Console& console) {
  const std::optional<std::wstring> settings = base::Utf8ToWide(options.settings);
  std::string problem = "the settings are not UTF-8";
  std::vector<std::wstring> paths;
  if (settings) paths = sim::usbip::SimBoardPaths(*settings, options.count, problem);
  if (paths.empty()) {
    console.err << "velora sim " << command << ": " << problem << "\n";
    return std::nullopt;
  }
  return paths;
}

// The range check runs during parsing, so a count outside 1 to SIM_BOARDS_MAX does not reach
// Boards.
void AddBoardOptions(CLI::App& command, SimOptions& options) {
  command.add_option("--count", options.count, "How many boards (default 1)")
      ->check(CLI::Range(1, sim::usbip::SIM_BOARDS_MAX));
  command.add_option("SETTINGS", options.settings, SETTINGS_HELP);
}

}  // namespace

CommandRun AddSimCommand(CLI::App& command) {
  command.description(
      "Simulated bootloaders as USB devices: attach them to this machine, or "
      "serve them to USB/IP clients");
  command.require_subcommand(1, 1);

  // CLI11 keeps references to these fields and writes them when it parses, after this function has
  // returned. The lambda's shared pointers keep them alive until then and through the run.
  auto attachOptions = std::make_shared<SimOptions>();
  CLI::App* attach = command.add_subcommand(
      "attach",
      "Attach simulated boards to this machine's USB stack (Linux, root, 'modprobe vhci-hcd') "
      "until Ctrl-C or SIGTERM detaches them; lsusb, udev, velora list and any USB program "
      "see them as USB devices");
  AddBoardOptions(*attach, *attachOptions);

  auto serveOptions = std::make_shared<SimOptions>();
  CLI::App* serve = command.add_subcommand(
      "serve",
      "Offer simulated boards to USB/IP clients (usbip list -r / usbip attach -r) until Ctrl-C "
      "or SIGTERM. USB/IP has no authentication: anyone who reaches the address can use the "
      "boards, so it listens on loopback unless --listen says otherwise");
  AddBoardOptions(*serve, *serveOptions);
  serve->add_option("--listen", serveOptions->listen,
                    "ADDR:PORT to listen on (default 127.0.0.1:3240); any other address lets "
                    "other machines in, unauthenticated");

  return [attach, attachOptions, serveOptions](Console& console) {
    // Exactly one subcommand is required, so if attach was not parsed, serve was.
    if (*attach) {
      const auto paths = Boards(*attachOptions, "attach", console);
      return paths ? RunSimAttach(*paths, console) : static_cast<int>(EXIT_USAGE);
    }
    std::string host;
    std::uint16_t port = 0;
    if (!SplitListen(serveOptions->listen, host, port)) {
      console.err << "velora sim serve: --listen " << serveOptions->listen
                  << ": expected ADDR:PORT, e.g. 127.0.0.1:3240 or [::1]:3240\n";
      return static_cast<int>(EXIT_USAGE);
    }
    const auto paths = Boards(*serveOptions, "serve", console);
    return paths ? RunSimServe(*paths, host, port, console) : static_cast<int>(EXIT_USAGE);
  };
}

}  // namespace velora::cli
