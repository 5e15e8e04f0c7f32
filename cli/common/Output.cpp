/*
 * Routes a command's lines to stdout or stderr, as text or JSON, writing and flushing under one
 * lock so that lines from different threads do not mix. Quiet silences warnings and notes, but not
 * outcomes, errors or raw text.
 */
#include "cli/common/Output.h"

#include <ostream>

#include "cli/common/JsonEvents.h"

namespace velora::cli {

int Output::Error(int exitCode, const std::string& message, const std::string& reason,
                  const velora::Json& extra) {
  std::lock_guard guard(m_lock);
  if (m_json) {
    // Qualified because plain Json names the member function inside this class.
    velora::Json line = JsonError(exitCode, message, reason);
    // A key in extra that JsonError already set replaces its value.
    for (const auto& [key, value] : extra.items()) line[key] = value;
    m_console.out << JsonLine(line) << "\n" << std::flush;
  } else {
    m_console.err << "velora" << (m_command.empty() ? "" : " ") << m_command << ": " << message;
    if (!reason.empty()) m_console.err << ": " << reason;
    m_console.err << "\n" << std::flush;
  }
  return exitCode;
}

void Output::Outcome(const velora::Json& json, const std::string& text) {
  std::lock_guard guard(m_lock);
  m_console.out << (m_json ? JsonLine(json) : text) << "\n" << std::flush;
}

void Output::Warning(const velora::Json& json, const std::string& text) {
  if (m_quiet) return;
  std::lock_guard guard(m_lock);
  m_console.err << (m_json ? JsonLine(json) : "warning: " + text) << "\n" << std::flush;
}

void Output::Note(const std::string& text) {
  if (m_quiet || m_json) return;
  std::lock_guard guard(m_lock);
  m_console.err << text << "\n" << std::flush;
}

void Output::RawErr(const std::string& text) {
  if (text.empty()) return;
  std::lock_guard guard(m_lock);
  // No newline is added, so the flush is what makes a partial line show at once.
  m_console.err << text << std::flush;
}

}  // namespace velora::cli
