#include "cli/packages/PackageInspector.h"

#include <filesystem>
#include <system_error>

#include "base/SystemFile.h"
#include "cli/common/ArgumentPaths.h"
#include "cli/packages/PackageFile.h"

namespace velora::cli {
namespace {

const char* FileTypeName(std::filesystem::file_type type) {
  switch (type) {
    case std::filesystem::file_type::directory: return "a directory";
    case std::filesystem::file_type::fifo: return "a FIFO (named pipe)";
    case std::filesystem::file_type::character: return "a character device";
    case std::filesystem::file_type::block: return "a block device";
    case std::filesystem::file_type::socket: return "a socket";
    default: return "not a regular file";
  }
}

// Why the file named by `argument` could not be read, as the system tells it.
std::string UnreadableReason(const std::string& argument) {
  std::error_code ec;
  const std::filesystem::file_status status =
      std::filesystem::status(PathFromArgument(argument), ec);
  if (!ec && status.type() == std::filesystem::file_type::directory) {
    return "cannot open " + argument + ": it is a directory";
  }
  if (!ec && status.type() != std::filesystem::file_type::regular) {
    return "cannot open " + argument + ": it is " + FileTypeName(status.type()) +
           ", not a regular file";
  }
  base::SystemFile probe;
  std::string error;
  if (!probe.Open(argument, base::SystemFile::Mode::Read, error)) {
    return "cannot open " + argument + ": " + (error.empty() ? "unknown error" : error);
  }
  return "cannot determine the size of " + argument + " (not a regular file?)";
}

}  // namespace

std::shared_ptr<const Package> ReadPackageArgument(const std::string& argument) {
  PackageFile file;
  std::string error;
  if (file.Open(argument, error)) return file.Read();
  // Not opened for reading: the engine judges what the name is (a FIFO, a device node, a
  // missing file) without reading it. A POSIX name that is not UTF-8 is located by a
  // descriptor.
  file.Locate(argument);
  return Package::ReadPath(file.EnginePath().c_str());
}

PackageReport InspectPackageFile(const std::string& argument) {
  return ReadPackageArgument(argument)->Report();
}

std::string FailureReason(const PackageReport& report, const std::string& argument) {
  switch (report.error.kind) {
    case WalkFailure::CannotOpen:
    case WalkFailure::NotRegularFile: return UnreadableReason(argument);
    default: return WalkFailureText(report);
  }
}

}  // namespace velora::cli
