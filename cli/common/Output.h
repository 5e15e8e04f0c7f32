// Where each kind of output of a command goes. Results and errors are outcomes: JSON lines on
// stdout with --json, text otherwise (results on stdout, errors on stderr). Warnings and
// notes are for the person watching: stderr, JSON lines there with --json, nothing with
// --quiet. Any thread may write; each line is written whole.
#pragma once

#include <mutex>
#include <string>

#include "cli/common/Commands.h"
#include "station/Json.h"

namespace velora::cli {

class Output {
 public:
  // `command` names the subcommand in error lines ("velora flash: ...").
  Output(Console& console, std::string command, bool json, bool quiet)
      : m_console(console), m_command(std::move(command)), m_json(json), m_quiet(quiet) {}

  bool Json() const { return m_json; }
  bool Quiet() const { return m_quiet; }
  Console& GetConsole() { return m_console; }

  // Reports an outcome that is not a device's result and returns `exitCode`. `extra` fields
  // join the JSON object (a list of devices, for example).
  int Error(int exitCode, const std::string& message, const std::string& reason,
            const velora::Json& extra = velora::Json::object());

  // A result or other outcome: `json` (which must carry schema and event) with --json, else
  // `text` as one line on stdout.
  void Outcome(const velora::Json& json, const std::string& text);

  // A warning before or during a run.
  void Warning(const velora::Json& json, const std::string& text);

  // A line for people on stderr; not shown with --json or --quiet.
  void Note(const std::string& text);

  // Text on stderr as it is, under the output lock (progress drawing).
  void RawErr(const std::string& text);

 private:
  Console& m_console;
  std::string m_command;
  bool m_json;
  bool m_quiet;
  std::mutex m_lock;
};

}  // namespace velora::cli
