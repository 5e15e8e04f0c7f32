// The subcommands of `velora`. Each takes its parsed options and the console, prints its
// results there, and returns the process exit code; main.cpp only wires the parser to them.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velora::discovery {
class DeviceDiscovery;
}

namespace velora::cli {

// Makes the discovery of present devices (simulated or the platform's); null when none.
using DiscoveryFactory = std::function<std::unique_ptr<discovery::DeviceDiscovery>()>;

// Exit codes shared by all subcommands.
enum ExitCode : int {
  EXIT_OK = 0,
  EXIT_FAILED = 1,           // the operation ran and failed (flash, query, pack, unreadable file)
  EXIT_USAGE = 2,            // bad arguments, or more than one device could be meant
  EXIT_INVALID_PACKAGE = 3,  // the package is structurally invalid or refused before flashing
  EXIT_NO_DEVICE = 4,        // no device found (or waiting for one timed out)
  EXIT_INTERRUPTED = 130,    // ended by Ctrl-C
};

// The exit codes as --help and the documentation list them.
inline constexpr const char* EXIT_CODES_HELP =
    "Exit codes: 0 success, 1 operation failed, 2 bad arguments or ambiguous device, 3 invalid "
    "package,\n"
    "4 no device (or waiting timed out), 130 interrupted.";

// Results go to `out`, progress, warnings and diagnostics to `err`.
struct Console {
  std::ostream& out;
  std::ostream& err;
  bool outIsTerminal = false;
  bool errIsTerminal = false;
  int errColumns = 0;  // width of the terminal on stderr; 0 when unknown
};

struct CheckOptions {
  std::string package;
};
int RunCheck(const CheckOptions& options, Console& console);

struct InspectOptions {
  std::string package;
  bool json = false;
};
int RunInspect(const InspectOptions& options, Console& console);

struct PackOptions {
  std::string product;
  std::string output;
  std::vector<std::string> sections;
};
int RunPack(const PackOptions& options, Console& console);

struct FlashOptions {
  std::vector<std::string> devices;  // --device (repeatable), else VELORA_DEVICE
  std::string serial;                // --serial
  std::vector<std::string> match;    // --match VID:PID (repeatable)
  std::string package;
  bool json = false;
  bool quiet = false;
  bool force = false;  // flash even a package whose last section's data is cut short
  bool dryRun = false;
  bool all = false;
  bool repeat = false;
  std::optional<double> waitSeconds;   // --wait[=SECONDS]; infinite for a bare --wait
  std::optional<std::uint32_t> count;  // --count N (with --repeat)
  std::string record;                  // --record FILE
  DiscoveryFactory openDiscovery;
};
int RunFlash(const FlashOptions& options, Console& console);

struct InfoOptions {
  std::vector<std::string> devices;  // --device, else VELORA_DEVICE; at most one
  std::string serial;
  std::vector<std::string> match;
  bool json = false;
  DiscoveryFactory openDiscovery;
};
int RunInfo(const InfoOptions& options, Console& console);

struct ListOptions {
  bool json = false;
  std::vector<std::string> match;  // VID:PID texts, each adding devices by id
  bool watch = false;              // keep running and print arrivals and removals
  DiscoveryFactory openDiscovery;
};
int RunList(const ListOptions& options, Console& console);

}  // namespace velora::cli
