/*
 * Reads, checks and replaces image files and appends log lines, turning each failure into a
 * sentence for the caller. Outside Windows, wide paths are converted to UTF-8 first. The check
 * functions try the kinds of open that a later write needs while leaving existing contents alone.
 * errno is cleared before the stdio calls whose failure is reported, so that an older error is not
 * given as the reason.
 */
#include "sim/SimFiles.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>

#include "base/Utf8.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace velora::sim {
namespace {

// Drops the result of fclose, which suits reads and probes. Code that writes data closes by hand,
// because buffered bytes may fail only at the close.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

std::filesystem::path FsPath(const std::wstring& path) {
#ifdef _WIN32
  return std::filesystem::path(path);
#else
  const std::optional<std::string> utf8 = base::WideToUtf8(path);
  return utf8 ? std::filesystem::path(*utf8) : std::filesystem::path();
#endif
}

// The C standard does not require fopen to set errno, so a cleared errno can still be 0 after a
// failure.
std::string Reason(int error) {
  return error != 0 ? std::strerror(error) : "unknown error";
}

// A name beside `path` that no other save of this or another process picks.
std::wstring TemporaryBeside(const std::wstring& path) {
  static std::atomic<std::uint64_t> counter{std::random_device{}()};
  // The step is odd, so the 64-bit counter goes through all its values before one repeats. The
  // random start keeps processes apart.
  const std::uint64_t n = counter.fetch_add(0x9E3779B97F4A7C15ull);
  static constexpr wchar_t HEX[] = L"0123456789abcdef";
  std::wstring name = path + L".";
  for (int shift = 60; shift >= 0; shift -= 4) name += HEX[(n >> shift) & 0xF];
  return name + L".tmp";
}

bool FlushToDisk(std::FILE* file) {
  // fflush hands the stdio buffer to the system, and the call after it forces that to the disk.
  // Without the first, the second would miss bytes still in the buffer.
  if (std::fflush(file) != 0) return false;
#ifdef _WIN32
  return ::_commit(::_fileno(file)) == 0;
#else
  return ::fsync(::fileno(file)) == 0;
#endif
}

}  // namespace

std::FILE* OpenFile(const std::wstring& path, const char* mode) {
#ifdef _WIN32
  std::wstring wideMode;
  for (const char* c = mode; *c != '\0'; ++c) wideMode += static_cast<wchar_t>(*c);
  return _wfopen(path.c_str(), wideMode.c_str());
#else
  const std::optional<std::string> narrow = base::WideToUtf8(path);
  if (!narrow) {
    // No library call has failed here, so errno is set by hand to give callers a reason.
    errno = EINVAL;
    return nullptr;
  }
  return std::fopen(narrow->c_str(), mode);
#endif
}

std::string DisplayPath(const std::wstring& path) {
  return base::WideToUtf8(path).value_or("(unprintable path)");
}

ImageRead ReadImageFile(const std::wstring& path, std::uint64_t maxSize) {
  ImageRead result;
  const std::string shown = "image file " + DisplayPath(path);
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(FsPath(path), error);
  // Tested before `error`, which may be set for a missing file as well. Absence is a normal result
  // here, not a failure.
  if (status.type() == std::filesystem::file_type::not_found) return result;
  if (error) {
    result.error = shown + " cannot be read: " + error.message();
    return result;
  }
  result.exists = true;
  if (status.type() != std::filesystem::file_type::regular) {
    result.error = shown + " is not a regular file";
    return result;
  }
  const std::uintmax_t size = std::filesystem::file_size(FsPath(path), error);
  if (error) {
    result.error = shown + " cannot be read: " + error.message();
    return result;
  }
  // Checked before the buffer is sized, so the file cannot make it larger than maxSize.
  if (size > maxSize) {
    result.error = shown + " holds " + std::to_string(size) + " bytes, more than the " +
                   std::to_string(maxSize) + " bytes of an area";
    return result;
  }
  errno = 0;
  FilePtr file(OpenFile(path, "rb"));
  if (!file) {
    result.error = shown + " cannot be read: " + Reason(errno);
    return result;
  }
  // Never more than the limit, even when the file grew since it was measured.
  result.bytes.resize(static_cast<std::size_t>(size));
  const std::size_t got = std::fread(result.bytes.data(), 1, result.bytes.size(), file.get());
  if (std::ferror(file.get())) {
    result.error = shown + " cannot be read: " + Reason(errno);
    result.bytes.clear();
    return result;
  }
  // The file may have shrunk since it was measured, so only the bytes really read are kept.
  result.bytes.resize(got);
  return result;
}

std::string CheckImageWritable(const std::wstring& path) {
  const std::string shown = "image file " + DisplayPath(path);
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(FsPath(path), error);
  // A type of none means the status query itself failed. Such a path skips the tests for existing
  // files, and the opening of the probe decides.
  const bool exists = status.type() != std::filesystem::file_type::not_found &&
                      status.type() != std::filesystem::file_type::none;
  if (exists && status.type() != std::filesystem::file_type::regular)
    return shown + " is not a regular file";
  if (exists) {
    errno = 0;
    // This mode needs write access but neither creates nor truncates, so the image keeps its
    // contents.
    FilePtr file(OpenFile(path, "r+b"));
    if (!file) return shown + " cannot be written: " + Reason(errno);
  }
  // The save writes a new file beside the image: the folder must take one.
  const std::wstring probe = TemporaryBeside(path);
  errno = 0;
  FilePtr file(OpenFile(probe, "wb"));
  if (!file) return shown + " cannot be written: " + Reason(errno);
  // Closed before the removal, because Windows does not delete a file that is open this way.
  file.reset();
  std::filesystem::remove(FsPath(probe), error);
  return {};
}

std::string ReplaceFile(const std::wstring& path, const std::vector<std::uint8_t>& bytes) {
  const std::string shown = "image file " + DisplayPath(path);
  const std::wstring temporary = TemporaryBeside(path);
  errno = 0;
  std::FILE* raw = OpenFile(temporary, "wb");
  if (raw == nullptr) return shown + " was not saved: " + Reason(errno);
  errno = 0;
  bool wrote = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), raw) == bytes.size();
  // The flush, and below it the close, stand left of && so that they run even after a failed
  // write. Otherwise the handle would leak.
  wrote = FlushToDisk(raw) && wrote;
  // Taken before fclose and remove, which may change errno.
  const int writeError = errno;
  wrote = (std::fclose(raw) == 0) && wrote;
  std::error_code error;
  if (!wrote) {
    std::filesystem::remove(FsPath(temporary), error);
    return shown + " was not saved: " + Reason(writeError);
  }
  // The temporary file shares the image's folder and so normally its file system, which a rename
  // needs. Flushing first keeps the image's name from pointing at bytes that are not yet on the
  // disk.
  std::filesystem::rename(FsPath(temporary), FsPath(path), error);
  if (error) {
    // A separate code, so that the clean-up cannot overwrite the reason for the failed rename.
    std::error_code ignored;
    std::filesystem::remove(FsPath(temporary), ignored);
    return shown + " was not saved: " + error.message();
  }
  return {};
}

std::string CheckLogWritable(const std::wstring& path) {
  errno = 0;
  FilePtr file(OpenFile(path, "ab"));
  if (!file) return "request log " + DisplayPath(path) + " cannot be written: " + Reason(errno);
  return {};
}

std::string AppendLine(const std::wstring& path, std::string_view line) {
  errno = 0;
  std::FILE* raw = OpenFile(path, "ab");
  if (raw == nullptr)
    return "request log " + DisplayPath(path) + " cannot be written: " + Reason(errno);
  // The line and its newline must both be taken. The file is opened and closed for each line, so
  // the stdio buffer is handed over every time, but it is not forced to the disk.
  bool wrote =
      std::fwrite(line.data(), 1, line.size(), raw) == line.size() && std::fputc('\n', raw) != EOF;
  const int writeError = errno;
  wrote = (std::fclose(raw) == 0) && wrote;
  if (!wrote)
    return "request log " + DisplayPath(path) + " cannot be written: " + Reason(writeError);
  return {};
}

}  // namespace velora::sim
