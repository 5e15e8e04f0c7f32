// Reads a firmware package the way the engine's structural check walks it, and collects
// what a firmware engineer wants to know before flashing it. Pure: nothing is printed here.
//
// The walk streams: it reads the 16-byte package header and each 32-byte section header and
// seeks over the section data, so packages of any size cost the same memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "engine/package/PackageFormat.h"

namespace velora::cli {

// The device receives only address bits 0-23.
inline constexpr std::uint32_t DEVICE_ADDRESS_MASK = 0x00FFFFFF;
inline constexpr std::uint64_t DEVICE_ADDRESS_SPACE = 0x01000000;
// On Linux the USB stack takes address bits 0-7 (sent in wIndex) as an interface number.
inline constexpr std::uint32_t LINUX_USB_ALIGNMENT = 256;
// Sections beyond this many are walked (the package's validity needs it) but not listed.
inline constexpr std::size_t MAX_LISTED_SECTIONS = 65536;

enum class WalkFailure {
  None,
  CannotOpen,          // the file cannot be opened or sized
  NotRegularFile,      // a FIFO, a device node or a socket: never read, it may never deliver data
  ShortPackageHeader,  // fewer than 16 bytes
  BadPackageMagic,
  ShortSectionHeader,  // fewer than 32 bytes where a section header should start
  BadSectionMagic,
};

struct WalkError {
  WalkFailure kind = WalkFailure::None;
  std::uint64_t offset = 0;        // where the failing header starts
  std::uint32_t sectionIndex = 0;  // for the section failures
  std::uint64_t bytesRead = 0;     // how much of a short header was there
  std::uint32_t magicFound = 0;    // for the magic failures
  std::string reason;              // one sentence, for people
};

struct InspectedSection {
  std::uint32_t index = 0;
  std::uint64_t headerOffset = 0;
  std::uint64_t dataOffset = 0;
  SectionHeader header{};
  std::uint64_t dataPresent = 0;  // bytes of `length` that the file actually holds
};

enum class WarningKind {
  TruncatedData,      // section data shorter than its length
  Overlap,            // two sections of one area cover the same device addresses
  TrailingBytes,      // bytes after the last section, ignored by the engine
  HighAddressBits,    // address bits 24-31 set: not sent to the device
  WrapsAddressSpace,  // the range runs past the 24-bit device address space: refused by the engine
  AreaNotProgrammed,  // area type other than 1 and 2: erased, data skipped
  AreaTypeHighBits,   // above 255 with low byte 1 or 2: a written area is erased, never written
  UnalignedAddress,   // not a multiple of 256: refused by the USB stack on Linux
  TotalTooLarge,      // package total beyond a signed 32-bit value
  SectionsNotListed,  // more sections than MAX_LISTED_SECTIONS
};

struct Warning {
  WarningKind kind;
  std::optional<std::uint32_t> section;       // the section concerned, if one
  std::optional<std::uint32_t> otherSection;  // the second section of an overlap
  std::string message;                        // one sentence, for people
};

struct PackageReport {
  std::uint64_t fileSize = 0;
  bool headerRead = false;  // `header` holds the file's first 16 bytes
  PackageHeader header{};
  std::vector<InspectedSection> sections;  // in file order, at most MAX_LISTED_SECTIONS
  std::uint64_t sectionsWalked = 0;        // every section header read with the right magic
  std::uint64_t total = 0;                 // sum of `length` over the walked sections
  std::uint64_t endOffset = 0;             // where the last walked section's data ends
  std::uint64_t trailingBytes = 0;         // only for a valid package
  WalkError error;                         // kind None when the package is valid
  std::vector<Warning> warnings;

  // The first section that makes `velora flash` refuse the package, per reason, over every
  // walked section (also those beyond MAX_LISTED_SECTIONS).
  std::optional<std::uint32_t> firstCutShortWritten;  // a written section's data ends early
  std::optional<std::uint32_t> firstAreaTypeHighBits;
  std::optional<std::uint32_t> firstBeyondAddressSpace;

  bool Valid() const { return error.kind == WalkFailure::None; }
  // The file was never read: it does not exist, cannot be opened or is not a regular file.
  bool Unreadable() const {
    return error.kind == WalkFailure::CannotOpen || error.kind == WalkFailure::NotRegularFile;
  }
};

// Walks `stream`, whose size is `size` bytes, from its start.
PackageReport InspectPackage(std::istream& stream, std::uint64_t size);

// Opens and walks the file at `path`. A file that cannot be opened gives a report with
// WalkFailure::CannotOpen and the system's reason; anything but a regular file is not opened
// at all (WalkFailure::NotRegularFile, naming what it is).
PackageReport InspectPackageFile(const std::filesystem::path& path);

// The warnings for the report's sections and trailing bytes; InspectPackage already fills
// report.warnings with them.
std::vector<Warning> CollectWarnings(const PackageReport& report);

// Reasons of a section that make the engine refuse to flash the package, or that leave a
// written area erased; the inspector warns about each, `velora flash` refuses unless forced.
bool IsWrittenArea(std::uint32_t areaType);
bool HasAreaTypeHighBits(std::uint32_t areaType);  // above 255, sent as area type 1 or 2
bool RunsPastAddressSpace(const SectionHeader& header);

// Short stable names for scripts ("truncated-data", "overlap", ...).
const char* WarningKindName(WarningKind kind);
const char* WalkFailureName(WalkFailure kind);

}  // namespace velora::cli
