/*
 * Parses a section's command-line text and writes a list of sections as one package file.
 * BuildPackage first settles the output path, then opens and sizes the inputs, then has
 * WalkPlannedPackage judge the headers, and only after that creates the temporary output. The
 * vectors sources, lengths and labels share the section index, so every pass of the sizing loop
 * that goes on must add one entry to each. The sizes measured there go into the headers, which is
 * why CopyData later insists on exactly that many bytes.
 */
#include "cli/pack/PackageBuilder.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <memory>
#include <system_error>

#include "base/Numbers.h"
#include "cli/common/ArgumentPaths.h"
#include "cli/common/Numbers.h"
#include "cli/common/StdioFile.h"
#include "cli/common/TemporaryOutput.h"
#include "engine/package/PackageTexts.h"
#include "engine/package/PlannedPackage.h"

namespace velora::cli {
namespace {

// True for an empty text too, which lets a trailing colon in ParseSectionArgument count as an
// empty INFOHEX field. The cast is needed because std::isxdigit is undefined for negative values
// other than EOF.
bool AllHexDigits(std::string_view text) {
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// A short write counts as failure. With size 0 fwrite returns 0, so an empty section counts as
// written. Callers build their message from errno straight after a failure.
bool WriteAll(std::FILE* file, const void* data, std::size_t size) {
  return std::fwrite(data, 1, size, file) == size;
}

// Copies exactly `length` bytes of `source` into `out`; false when the source ends early.
bool CopyData(std::FILE* source, std::FILE* out, std::uint32_t length, std::string& error,
              const std::filesystem::path& sourcePath) {
  static constexpr std::size_t CHUNK = 64 * 1024;
  std::unique_ptr<char[]> buffer(new char[CHUNK]);
  std::uint64_t left = length;
  while (left > 0) {
    // The last request shrinks to what is left: 100000 bytes are asked for as 65536 and then
    // 34464, so the end check after the loop starts exactly behind the measured length.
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
  // The section header with the old length is already written by now, so one more readable byte
  // means that header no longer describes the file.
  if (std::fgetc(source) != EOF) {
    error = PathText(sourcePath) + " grew while it was read";
    return false;
  }
  return true;
}

SectionHeader HeaderOf(const SectionArgument& argument, std::uint32_t length) {
  SectionHeader section{};
  section.magic = SECTION_MAGIC;
  section.address = argument.address;
  section.length = length;
  section.areaType = argument.areaType;
  std::copy(argument.info.begin(), argument.info.end(), section.sectionInfo);
  return section;
}

}  // namespace

// ADDR and AREA are split off from the left and INFOHEX from the right, so colons in between stay
// in the file name. "0x1000:1:app.bin:0A0B" gives address 4096, area 1, file app.bin and info 0A
// 0B followed by zeros.
std::variant<SectionArgument, std::string> ParseSectionArgument(std::string_view text) {
  const std::string quoted = "'" + std::string(text) + "'";
  const std::size_t first = text.find(':');
  // A missing first colon is passed on as npos, because npos + 1 wraps to 0 and would search from
  // the start again. One test below then covers both colons.
  const std::size_t second = first == std::string_view::npos ? first : text.find(':', first + 1);
  if (second == std::string_view::npos) {
    return "section " + quoted + " is not ADDR:AREA:FILE[:INFOHEX]";
  }
  SectionArgument arg;
  const std::string_view address = text.substr(0, first);
  const std::string_view area = text.substr(first + 1, second - first - 1);
  std::string_view rest = text.substr(second + 1);

  const auto parsedAddress = base::ParseU32(address);
  if (!parsedAddress) {
    return "section " + quoted + ": address '" + std::string(address) +
           "' is not a number from 0 to 0xFFFFFFFF (decimal or 0x-hex)";
  }
  const auto parsedArea = base::ParseU32(area);
  if (!parsedArea) {
    return "section " + quoted + ": area type '" + std::string(area) +
           "' is not a number from 0 to 0xFFFFFFFF (decimal or 0x-hex)";
  }
  arg.address = *parsedAddress;
  arg.areaType = *parsedArea;

  const std::size_t lastColon = rest.rfind(':');
  // The characters alone decide: in "C:\app.bin" the text after the colon is not all hex digits,
  // so the whole rest is the file name. Once they are all hex digits, a value ParseHexBytes
  // rejects is an error and is not tried as a file name.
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

// ok turns true only after Commit has succeeded. Look at it before bytesWritten, which grows while
// sections are written and can be non-zero after a failure.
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
  if (outputExists && !std::filesystem::is_regular_file(outputStatus)) {
    result.error = "output " + output.string() + " is not a regular file";
    return result;
  }
  // symlink_status looks at the link itself, while status above looked at the file behind it.
  // canonical resolves the whole chain, so TemporaryOutput is given the final file.
  if (outputExists && std::filesystem::is_symlink(std::filesystem::symlink_status(output, ec))) {
    target = std::filesystem::canonical(output, ec);
    if (ec) {
      result.error = "cannot follow the link " + output.string() + ": " + ec.message();
      return result;
    }
  }
  if (sections.size() > std::numeric_limits<std::uint32_t>::max()) {
    result.error = "too many sections";
    return result;
  }

  // Open and size every data file before anything is created.
  std::vector<FilePtr> sources;
  std::vector<std::uint32_t> lengths;
  // Kept in 64 bits: fewer than 2^32 sections of less than 2^32 bytes each cannot wrap it before
  // the limit check below.
  std::uint64_t total = 0;
  std::vector<std::string> labels;  // how the refusals name each section
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const std::filesystem::path& path = sections[i].file;
    if (sections[i].data) {
      const std::vector<std::uint8_t>& data = *sections[i].data;
      const std::string label =
          "section " + std::to_string(i) + " (" + PathText(path) + " " + sections[i].origin + ")";
      // equivalent compares file identity, not path text, so another spelling of the same path is
      // caught. The image is protected even though its bytes are already in memory.
      if (outputExists && std::filesystem::equivalent(path, output, ec) && !ec) {
        result.error = "output " + output.string() + " is the same file as " + label;
        return result;
      }
      if (data.size() > std::numeric_limits<std::uint32_t>::max()) {
        result.error = label + " holds " + std::to_string(data.size()) +
                       " bytes; a section holds at most 4294967295 bytes";
        return result;
      }
      total += data.size();
      // The empty entry keeps sources in step with sections, so that sources[i] still belongs to
      // section i in the writing loop.
      sources.emplace_back();
      lengths.push_back(static_cast<std::uint32_t>(data.size()));
      labels.push_back(label);
      continue;
    }
    const std::string label = "section " + std::to_string(i) + " data file " + PathText(path);
    // On Linux a directory can be opened for reading and only the reads fail, so it is refused
    // here with a clear message.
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
    // Must come before the cast to 32 bits below, which would turn a size of 4294967296 into 0.
    if (size > std::numeric_limits<std::uint32_t>::max()) {
      result.error = label + " holds " + std::to_string(size) +
                     " bytes; a section holds at most 4294967295 bytes";
      return result;
    }
    total += size;
    sources.push_back(std::move(file));
    lengths.push_back(static_cast<std::uint32_t>(size));
    labels.push_back("section " + std::to_string(i) + " (" + PathText(path) + ")");
  }
  // Counts section data only, not the headers. Two sections of 1 GiB make 2147483648 bytes, one
  // more than allowed.
  if (total > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
    result.error =
        "the sections hold " + std::to_string(total) +
        " bytes together; a package holds at most 2147483647 (the engine weighs progress "
        "with a signed 32-bit total)";
    return result;
  }

  // The package walk judges the headers about to be written, with the device's view of every
  // address and area type: nothing it or the run would refuse is written.
  const PackageHeader header{PACKAGE_MAGIC, productId, 0,
                             static_cast<std::uint32_t>(sections.size())};
  // The writing loop encodes these same headers, so what the walk judged is what goes into the
  // file.
  std::vector<SectionHeader> headers;
  for (std::size_t i = 0; i < sections.size(); ++i)
    headers.push_back(HeaderOf(sections[i], lengths[i]));
  const PackageReport planned = WalkPlannedPackage(header, headers);
  if (planned.RefusedForBuild()) {
    const auto name = [&labels](std::uint32_t index) { return labels.at(index); };
    for (const std::string& text : BuildRefusalTexts(planned, name))
      result.error += (result.error.empty() ? "" : "; ") + text;
    return result;
  }
  // A return between here and Commit leaves the target as it was, so write errors need no clean-up
  // of their own.
  TemporaryOutput temp(target);
  if (!temp.Create(result.error)) return result;

  std::uint8_t headerBytes[PACKAGE_HEADER_SIZE];
  EncodePackageHeader(header, headerBytes);
  if (!WriteAll(temp.File(), headerBytes, sizeof headerBytes)) {
    result.error = "cannot write the package: " + SystemError(errno);
    return result;
  }
  result.bytesWritten = PACKAGE_HEADER_SIZE;

  for (std::size_t i = 0; i < sections.size(); ++i) {
    std::uint8_t sectionBytes[SECTION_HEADER_SIZE];
    EncodeSectionHeader(headers[i], sectionBytes);
    if (!WriteAll(temp.File(), sectionBytes, sizeof sectionBytes)) {
      result.error = "cannot write the package: " + SystemError(errno);
      return result;
    }
    if (sections[i].data) {
      if (!WriteAll(temp.File(), sections[i].data->data(), sections[i].data->size())) {
        result.error = "cannot write the package: " + SystemError(errno);
        return result;
      }
    } else if (!CopyData(sources[i].get(), temp.File(), lengths[i], result.error,
                         sections[i].file)) {
      return result;
    }
    // Lets go of each data file once it is copied. For a section from a program image the entry is
    // already empty.
    sources[i].reset();
    result.bytesWritten += SECTION_HEADER_SIZE + std::uint64_t{lengths[i]};
  }

  if (!temp.Commit(result.error)) return result;
  result.ok = true;
  result.warnings = planned.warnings;
  return result;
}

}  // namespace velora::cli
