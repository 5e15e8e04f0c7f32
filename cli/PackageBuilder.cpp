/*
 * Turns section arguments into a package file that appears under its final name only when
 * complete. BuildPackage first checks the output and opens and sizes every data file, then writes
 * the headers and data to a temporary file beside the target, and at last renames that file into
 * place. On an early return the temporary file is removed by its owner's destructor. On POSIX a
 * signal handler does the same when SIGINT, SIGTERM or SIGHUP ends the process, and those signals
 * are held back while the file's ownership changes hands.
 */
#include "cli/PackageBuilder.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <system_error>

#include "base/Numbers.h"
#include "cli/ArgumentPaths.h"
#include "cli/Numbers.h"

#if !defined(_WIN32)
#include <signal.h>
#include <unistd.h>
#endif

namespace velora::cli {
namespace {

// True for empty text as well, which ParseSectionArgument relies on for a trailing colon. The cast
// is needed because isxdigit is undefined for negative char values.
bool AllHexDigits(std::string_view text) {
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// An err of 0 means that no cause was recorded; strerror(0) would put a text that reads like
// success into an error message.
std::string SystemError(int err) {
  return err != 0 ? std::strerror(err) : "unknown error";
}

// fopen by a path of the platform's own characters (wide on Windows).
std::FILE* OpenPath(const std::filesystem::path& path, const char* mode) {
#if defined(_WIN32)
  // Widening char by char is enough, since the modes passed here are plain ASCII.
  const std::wstring wideMode(mode, mode + std::strlen(mode));
  return ::_wfopen(path.c_str(), wideMode.c_str());
#else
  return std::fopen(path.c_str(), mode);
#endif
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

#if !defined(_WIN32)
// The temporary package of this process, removed by the signal handler when an interrupt or
// a termination ends the process before the package is complete.
char g_interruptedTemp[4096];
// Shared with the signal handler, which may read it between any two instructions; hence the
// volatile sig_atomic_t.
volatile sig_atomic_t g_tempArmed = 0;
constexpr int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// Limited to calls that are allowed inside a signal handler, which is why the path lies ready in a
// plain char array. Restoring the default action and raising the signal again lets the process end
// by that signal, so its parent sees the true cause and not a normal exit.
extern "C" void RemoveTempAndDie(int signal) {
  if (g_tempArmed) ::unlink(g_interruptedTemp);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// While it lives, the three cleanup signals wait: creating the temporary file and arming its
// removal (or disarming it and removing the file) happen as one step for a signal.
class CleanupSignalsHeld {
 public:
  CleanupSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (const int signal : CLEANUP_SIGNALS) sigaddset(&held, signal);
    ::pthread_sigmask(SIG_BLOCK, &held, &m_previous);
  }
  // Puts back the mask found at construction instead of unblocking the three signals, so one that
  // was blocked before stays blocked. A signal that arrived meanwhile is delivered here.
  ~CleanupSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &m_previous, nullptr); }
  CleanupSignalsHeld(const CleanupSignalsHeld&) = delete;
  CleanupSignalsHeld& operator=(const CleanupSignalsHeld&) = delete;

 private:
  sigset_t m_previous{};
};

// While it lives, the three signals remove the temporary file before they end the process.
class InterruptCleanup {
 public:
  explicit InterruptCleanup(const std::filesystem::path& temp) {
    const std::string text = temp.string();
    // The terminator must fit too: 4095 characters are the most that can be armed. With a longer
    // path the object stays unarmed and the signals keep their former actions; the file is then
    // removed only by TemporaryOutput's destructor.
    if (text.size() >= sizeof g_interruptedTemp) return;
    std::memcpy(g_interruptedTemp, text.c_str(), text.size() + 1);
    struct sigaction action {};
    action.sa_handler = RemoveTempAndDie;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(CLEANUP_SIGNALS); ++i)
      ::sigaction(CLEANUP_SIGNALS[i], &action, &m_previous[i]);
    // Set last, after the path is complete and the handlers are installed, so the handler never
    // unlinks a half-copied name.
    g_tempArmed = 1;
    m_armed = true;
  }
  ~InterruptCleanup() {
    if (!m_armed) return;
    // Cleared before the former actions return, so a handler that still runs in between leaves the
    // file alone.
    g_tempArmed = 0;
    for (std::size_t i = 0; i < std::size(CLEANUP_SIGNALS); ++i)
      ::sigaction(CLEANUP_SIGNALS[i], &m_previous[i], nullptr);
  }
  InterruptCleanup(const InterruptCleanup&) = delete;
  InterruptCleanup& operator=(const InterruptCleanup&) = delete;

 private:
  struct sigaction m_previous[std::size(CLEANUP_SIGNALS)]{};
  // Tells the destructor whether m_previous holds saved actions; restoring it unarmed would
  // overwrite the process's real ones.
  bool m_armed = false;
};
#endif

// The package being written: removed again unless Commit() renamed it into place.
class TemporaryOutput {
 public:
  explicit TemporaryOutput(std::filesystem::path target) : m_target(std::move(target)) {}
  ~TemporaryOutput() {
#if !defined(_WIN32)
    // Held to the end of the destructor, so no signal can end the process after the cleanup is
    // disarmed and before the file is removed.
    const CleanupSignalsHeld held;
    m_cleanup.reset();
#endif
    // Closed before the removal, because Windows does not remove a file that is open this way.
    m_file.reset();
    // The path is empty when Create never succeeded or Commit renamed the file. After a failed
    // Commit it is still set, and the file is removed here.
    if (!m_path.empty()) {
      std::error_code ec;
      std::filesystem::remove(m_path, ec);
    }
  }
  TemporaryOutput(const TemporaryOutput&) = delete;
  TemporaryOutput& operator=(const TemporaryOutput&) = delete;

  // Creates a fresh file beside the target ("x" mode: never an existing one).
  bool Create(std::string& error) {
    // The target's own directory keeps the later rename within one file system, where it can
    // replace the old file in a single step.
    const std::filesystem::path directory = m_target.parent_path();
    const std::string stem = PathText(m_target.filename());
    for (int attempt = 0; attempt < 100; ++attempt) {
      // For a target app.pkg and process 4242 the first candidate is .app.pkg.tmp-4242-0, the next
      // .app.pkg.tmp-4242-1.
      std::filesystem::path candidate =
          directory / PathFromArgument("." + stem + ".tmp-" +
                                       std::to_string(static_cast<unsigned long>(Pid())) + "-" +
                                       std::to_string(attempt));
#if !defined(_WIN32)
      // Covers the time from creating the file to arming its removal; a signal in that gap would
      // leave the file behind.
      const CleanupSignalsHeld held;
#endif
      // Cleared so that an EEXIST left by an earlier call cannot be taken for the reason of this
      // failure.
      errno = 0;
      std::FILE* file = OpenPath(candidate, "wbx");
      if (file != nullptr) {
        m_file.reset(file);
        m_path = std::move(candidate);
#if !defined(_WIN32)
        m_cleanup = std::make_unique<InterruptCleanup>(m_path);
#endif
        KeepPermissionsOfTarget();
        return true;
      }
      // Only a name already taken is worth another try. Other errors, such as a missing directory,
      // would come back with each number.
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

  std::FILE* File() const {
    return m_file.get();
  }

  // Flushes the stream, on POSIX syncs the file to disk, closes it and only then renames it, so
  // the target's name is not given to contents that are still in memory. May be called once, after
  // a successful Create, as it gives up the file.
  bool Commit(std::string& error) {
    std::FILE* file = m_file.get();
    bool ok = std::fflush(file) == 0 && !std::ferror(file);
#if !defined(_WIN32)
    ok = ok && ::fsync(::fileno(file)) == 0;
#endif
    const int flushError = errno;
    // Closed even when the flush failed. release() takes the stream from m_file, so the destructor
    // does not close it a second time.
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
    // The file now belongs to the target name; an empty path tells the destructor that nothing is
    // left to remove.
    m_path.clear();
    return true;
  }

 private:
  // A package that replaces an existing one keeps that file's permissions.
  void KeepPermissionsOfTarget() {
    std::error_code ec;
    const std::filesystem::file_status existing = std::filesystem::status(m_target, ec);
    // With no target to copy from, the new file keeps the permissions it was created with. A
    // failure to set them below is ignored too and does not stop the build.
    if (ec || !std::filesystem::is_regular_file(existing)) return;
    std::filesystem::permissions(m_path, existing.permissions(),
                                 std::filesystem::perm_options::replace, ec);
  }

  static long Pid() {
#if !defined(_WIN32)
    return static_cast<long>(::getpid());
#else
    return 0;
#endif
  }

  std::filesystem::path m_target;
  std::filesystem::path m_path;
  FilePtr m_file;
#if !defined(_WIN32)
  std::unique_ptr<InterruptCleanup> m_cleanup;
#endif
};

bool WriteAll(std::FILE* file, const void* data, std::size_t size) {
  return std::fwrite(data, 1, size, file) == size;
}

// Copies exactly `length` bytes of `source` into `out`; false when the source ends early.
bool CopyData(std::FILE* source, std::FILE* out, std::uint32_t length, std::string& error,
              const std::filesystem::path& sourcePath) {
  // A length of 150000 is read as 65536, 65536 and 18928 bytes. A short read is no error: the loop
  // asks again for what is left.
  static constexpr std::size_t CHUNK = 64 * 1024;
  std::unique_ptr<char[]> buffer(new char[CHUNK]);
  std::uint64_t left = length;
  while (left > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, CHUNK));
    const std::size_t got = std::fread(buffer.get(), 1, want, source);
    if (got == 0) {
      error = PathText(sourcePath) + " became shorter while it was read (" +
              std::to_string(length - left) + " of " + std::to_string(length) + " bytes)";
      return false;
    }
    if (!WriteAll(out, buffer.get(), got)) {
      error = "cannot write the package: " + SystemError(errno);
      return false;
    }
    left -= got;
  }
  // The length already stands in the section header, so the data must match it exactly. One
  // further byte shows that the file has grown and that its tail would be missing from the
  // package.
  if (std::fgetc(source) != EOF) {
    error = PathText(sourcePath) + " grew while it was read";
    return false;
  }
  return true;
}

}  // namespace

// Returns the section, or an error text that quotes the whole argument. "0x8000:1:app.bin:CAFE"
// splits at its first two colons into address 0x8000, area 1 and the rest "app.bin:CAFE"; the last
// colon of the rest then parts the info bytes CA FE from the file app.bin.
std::variant<SectionArgument, std::string> ParseSectionArgument(std::string_view text) {
  const std::string quoted = "'" + std::string(text) + "'";
  const std::size_t first = text.find(':');
  // The test matters: npos + 1 wraps to 0, and the search would start over from the beginning.
  const std::size_t second = first == std::string_view::npos ? first : text.find(':', first + 1);
  if (second == std::string_view::npos) {
    return "section " + quoted + " is not ADDR:AREA:FILE[:INFOHEX]";
  }
  SectionArgument arg;
  const std::string_view address = text.substr(0, first);
  const std::string_view area = text.substr(first + 1, second - first - 1);
  std::string_view rest = text.substr(second + 1);

  const auto parsedAddress = ParseU32(address);
  if (!parsedAddress) {
    return "section " + quoted + ": address '" + std::string(address) +
           "' is not a number from 0 to 0xFFFFFFFF (decimal or 0x-hex)";
  }
  const auto parsedArea = ParseU32(area);
  if (!parsedArea) {
    return "section " + quoted + ": area type '" + std::string(area) +
           "' is not a number from 0 to 0xFFFFFFFF (decimal or 0x-hex)";
  }
  arg.address = *parsedAddress;
  arg.areaType = *parsedArea;

  const std::size_t lastColon = rest.rfind(':');
  // Text after the last colon counts as info only if it is all hex digits, so the colon in
  // C:\fw.bin stays part of the file name. A file called data:beef would lose its end to this
  // rule; written as data:beef: it has empty text after the last colon, and only that colon is cut
  // off.
  if (lastColon != std::string_view::npos && AllHexDigits(rest.substr(lastColon + 1))) {
    const std::string_view infoHex = rest.substr(lastColon + 1);
    const auto info = ParseHexBytes(infoHex, SECTION_INFO_SIZE);
    if (!info) {
      return "section " + quoted + ": section info '" + std::string(infoHex) +
             "' must be pairs of hex digits, at most 32 digits (16 bytes)";
    }
    std::copy(info->begin(), info->end(), arg.info.begin());
    rest = rest.substr(0, lastColon);
  }
  if (rest.empty()) return "section " + quoted + ": the data file name is missing";
  arg.file = PathFromArgument(std::string(rest));
  return arg;
}

// Failures are returned in `error`, and `ok` is set only at the very end. Until then bytesWritten
// may hold a partial count, so it means something only together with `ok`.
PackResult BuildPackage(std::uint32_t productId, const std::vector<SectionArgument>& sections,
                        const std::filesystem::path& output) {
  PackResult result;
  if (output.empty()) {
    result.error = "no output file given";
    return result;
  }
  std::error_code ec;
  if (std::filesystem::is_directory(output, ec)) {
    result.error = "output " + PathText(output) + " is a directory";
    return result;
  }
  // An existing output is replaced by renaming a new file over it: a device node or a FIFO
  // would be replaced by a regular file. A link is followed, so that the file it names is
  // replaced and the link stays.
  std::filesystem::path target = output;
  const std::filesystem::file_status outputStatus = std::filesystem::status(output, ec);
  const bool outputExists = !ec && std::filesystem::exists(outputStatus);
  // Tested on the status that follows links, so a link to a device is refused like the device
  // itself.
  if (outputExists && !std::filesystem::is_regular_file(outputStatus)) {
    result.error = "output " + output.string() + " is not a regular file";
    return result;
  }
  if (outputExists && std::filesystem::is_symlink(std::filesystem::symlink_status(output, ec))) {
    target = std::filesystem::canonical(output, ec);
    if (ec) {
      result.error = "cannot follow the link " + output.string() + ": " + ec.message();
      return result;
    }
  }
  // The package header stores the section count in 32 bits, and the cast below would cut a larger
  // one.
  if (sections.size() > std::numeric_limits<std::uint32_t>::max()) {
    result.error = "too many sections";
    return result;
  }

  // Open and size every data file before anything is created.
  std::vector<FilePtr> sources;
  std::vector<std::uint32_t> lengths;
  // Cannot overflow: fewer than 2^32 sections of fewer than 2^32 bytes each stay below 2^64.
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const std::filesystem::path& path = sections[i].file;
    const std::string label = "section " + std::to_string(i) + " data file " + PathText(path);
    if (std::filesystem::is_directory(path, ec)) {
      result.error = label + " is a directory";
      return result;
    }
    // The package would replace its own input (also reached through a link).
    if (outputExists && std::filesystem::equivalent(path, output, ec) && !ec) {
      result.error = "output " + output.string() + " is the same file as " + label;
      return result;
    }
    errno = 0;
    FilePtr file(OpenPath(path, "rb"));
    if (!file) {
      result.error = "cannot open " + label + ": " + SystemError(errno);
      return result;
    }
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) {
      result.error = "cannot determine the size of " + label + ": " + ec.message();
      return result;
    }
    // Checked before the cast to 32 bits, which would otherwise store a wrong length without
    // notice.
    if (size > std::numeric_limits<std::uint32_t>::max()) {
      result.error = label + " holds " + std::to_string(size) +
                     " bytes; a section holds at most 4294967295 bytes";
      return result;
    }
    total += size;
    // The stream stays open until its data is copied, so a file that cannot be opened is found
    // before any output exists.
    sources.push_back(std::move(file));
    lengths.push_back(static_cast<std::uint32_t>(size));
  }
  // Two sections of 1073741824 bytes each pass the check above but make 2147483648 together, one
  // byte too many. Headers are not counted.
  if (total > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
    result.error =
        "the sections hold " + std::to_string(total) +
        " bytes together; a package holds at most 2147483647 (the engine weighs progress "
        "with a signed 32-bit total)";
    return result;
  }

  // From here on each early return runs this object's destructor, which removes the unfinished
  // file and leaves an existing package as it was.
  TemporaryOutput temp(target);
  if (!temp.Create(result.error)) return result;

  PackageHeader header{PACKAGE_MAGIC, productId, 0, static_cast<std::uint32_t>(sections.size())};
  std::uint8_t headerBytes[PACKAGE_HEADER_SIZE];
  EncodePackageHeader(header, headerBytes);
  if (!WriteAll(temp.File(), headerBytes, sizeof headerBytes)) {
    result.error = "cannot write the package: " + SystemError(errno);
    return result;
  }
  result.bytesWritten = PACKAGE_HEADER_SIZE;

  for (std::size_t i = 0; i < sections.size(); ++i) {
    SectionHeader section{};
    section.magic = SECTION_MAGIC;
    section.address = sections[i].address;
    // The length found while sizing goes out ahead of the data; CopyData then fails if the file no
    // longer has that size.
    section.length = lengths[i];
    section.areaType = sections[i].areaType;
    std::copy(sections[i].info.begin(), sections[i].info.end(), section.sectionInfo);
    std::uint8_t sectionBytes[SECTION_HEADER_SIZE];
    EncodeSectionHeader(section, sectionBytes);
    if (!WriteAll(temp.File(), sectionBytes, sizeof sectionBytes)) {
      result.error = "cannot write the package: " + SystemError(errno);
      return result;
    }
    if (!CopyData(sources[i].get(), temp.File(), lengths[i], result.error, sections[i].file))
      return result;
    // Closes this data file as soon as it is copied instead of keeping it open until the package
    // is done.
    sources[i].reset();
    result.bytesWritten += SECTION_HEADER_SIZE + std::uint64_t{lengths[i]};
  }

  // The last step that can fail. Up to the rename inside it, the target still holds its old
  // contents.
  if (!temp.Commit(result.error)) return result;
  result.ok = true;
  return result;
}

}  // namespace velora::cli
