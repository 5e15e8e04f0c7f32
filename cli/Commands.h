// The subcommands of `velora`. Each takes its parsed options and the console, prints its
// results there, and returns the process exit code; main.cpp only wires the parser to them.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace velora::cli {

// Exit codes shared by all subcommands.
enum ExitCode : int {
  EXIT_OK = 0,
  EXIT_FAILED = 1,           // the operation ran and failed (flash, query, pack, unreadable file)
  EXIT_USAGE = 2,            // bad arguments
  EXIT_INVALID_PACKAGE = 3,  // the package is structurally invalid or refused before flashing
};

struct Console {
  std::ostream& out;
  std::ostream& err;
  bool outIsTerminal = false;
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
  std::string device;  // already resolved from --device or VELORA_DEVICE
  std::string package;
  bool json = false;
  bool force = false;  // flash even a package whose last section's data is cut short
};
int RunFlash(const FlashOptions& options, Console& console);

struct InfoOptions {
  std::string device;  // already resolved from --device or VELORA_DEVICE
  bool json = false;
};
int RunInfo(const InfoOptions& options, Console& console);

}  // namespace velora::cli
