// Builds a firmware package from data files: `velora pack`. Pure apart from the file system;
// errors come back as text, nothing is printed here.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/package/PackageFormat.h"
#include "engine/package/PackageReport.h"

namespace velora::cli {

struct SectionArgument {
  std::uint32_t address = 0;
  std::uint32_t areaType = 0;
  std::filesystem::path file;
  std::array<std::uint8_t, SECTION_INFO_SIZE> info{};  // zero-padded
  // The section's bytes when they come from a program image (ELF, Intel HEX): `file` then
  // names the image and `origin` the part of it ("segment 1"). Otherwise `file` holds them.
  std::optional<std::vector<std::uint8_t>> data;
  std::string origin;
};

// Parses ADDR:AREA:FILE[:INFOHEX]. ADDR and AREA are decimal or 0x-hex u32. The text after the
// last colon is taken as INFOHEX when it is an even number (at most 32) of hex digits or
// empty; otherwise the whole rest is the file name. A file name that contains a colon is
// therefore written with a trailing colon ("0x0:1:a:b.bin:").
// Returns the parsed argument, or an error sentence naming what is wrong.
std::variant<SectionArgument, std::string> ParseSectionArgument(std::string_view text);

struct PackResult {
  bool ok = false;
  std::string error;  // when !ok
  std::uint64_t bytesWritten = 0;
  std::vector<PackageWarning> warnings;  // the walk's, of the package as it was written
};

// Writes PackageHeader + the sections, in the given order, to `output`. The package goes to a
// temporary file beside `output` first and is renamed over it only when complete, so a failure
// never leaves a partial package (and never touches an existing `output`), also when an
// interrupt or a termination signal ends the process. An existing output keeps its
// permissions; a link as output replaces the file it names. Refuses an output that is one of
// the data files (also through a link) or is not a regular file, and, before anything is
// written, every package the engine's walk would refuse to flash (PackageReport::
// RefusedForBuild: a section past the device's 24-bit address window, an area type above 255
// that reaches area 1 or 2, two sections that write the same device addresses, naming both). Data
// files are streamed, never loaded whole. Refuses data files over 0xFFFFFFFF bytes, a package total
// beyond a signed 32-bit value (the engine weighs progress with it) and files that change size
// while they are read.
PackResult BuildPackage(std::uint32_t productId, const std::vector<SectionArgument>& sections,
                        const std::filesystem::path& output);

}  // namespace velora::cli
