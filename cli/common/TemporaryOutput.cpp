/*
 * Writes a package under a temporary name in the target's own directory and renames it over the
 * target at the end. Create has to succeed before Commit, which works on the stream that Create
 * opened. A non-empty m_path means a file is left to remove: Create sets it, a successful Commit
 * clears it, and RemoveFile, reached through Discard, acts on it.
 */
#include "cli/common/TemporaryOutput.h"

#include <cerrno>
#include <system_error>

#include "cli/common/ArgumentPaths.h"

namespace velora::cli {

bool TemporaryOutput::Create(std::string& error) {
  const std::filesystem::path directory = m_target.parent_path();
  const std::string stem = PathText(m_target.filename());
  // Only a name already taken leads to another attempt. For the target out.pkg in process 42 the
  // names are .out.pkg.tmp-42-0, then .out.pkg.tmp-42-1.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path candidate =
        directory / PathFromArgument("." + stem + ".tmp-" +
                                     std::to_string(static_cast<unsigned long>(ProcessId())) + "-" +
                                     std::to_string(attempt));
    std::FILE* file = CreateArmed(candidate);
    if (file != nullptr) {
      m_file.reset(file);
      m_path = std::move(candidate);
      KeepPermissionsOfTarget();
      return true;
    }
    if (errno != EEXIST) {
      error = "cannot create a file in " +
              (directory.empty() ? std::string(".") : PathText(directory)) + ": " +
              SystemError(errno);
      return false;
    }
  }
  error = "cannot create a temporary file beside " + PathText(m_target);
  return false;
}

bool TemporaryOutput::Commit(std::string& error) {
  std::FILE* file = m_file.get();
  // The sync follows fflush because it covers only what has left the stdio buffer. On Windows it
  // also takes off the deletion mark, so it must precede the close.
  const bool ok = std::fflush(file) == 0 && !std::ferror(file) && SyncToDisk(file);
  const int flushError = errno;
  const bool closed = std::fclose(m_file.release()) == 0;
  if (!ok || !closed) {
    error = "cannot write " + PathText(m_path) + ": " + SystemError(flushError);
    return false;
  }
  std::error_code ec;
  std::filesystem::rename(m_path, m_target, ec);
  if (ec) {
    error = "cannot rename the finished package to " + PathText(m_target) + ": " + ec.message();
    return false;
  }
  // With the path empty, the later Discard deletes nothing.
  m_path.clear();
  return true;
}

// A package that replaces an existing one keeps that file's permissions.
void TemporaryOutput::KeepPermissionsOfTarget() {
  std::error_code ec;
  const std::filesystem::file_status existing = std::filesystem::status(m_target, ec);
  if (ec || !std::filesystem::is_regular_file(existing)) return;
  std::filesystem::permissions(m_path, existing.permissions(),
                               std::filesystem::perm_options::replace, ec);
}

void TemporaryOutput::RemoveFile() {
  m_file.reset();
  if (m_path.empty()) return;
  std::error_code ec;
  std::filesystem::remove(m_path, ec);
}

}  // namespace velora::cli
