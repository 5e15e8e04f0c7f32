// Everything the package walk learns about a package: its header and sections, the structural
// failure that ends the walk, the run's refusals and the warnings, all as data. Sentences for
// people are made by the front ends from these numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/package/PackageFormat.h"
#include "engine/package/SectionRules.h"

namespace velora {

// Sections beyond this many are walked (the package's validity and the run's refusals need
// them) but not listed, nor looked at for the warnings about one section.
inline constexpr std::size_t MAX_LISTED_SECTIONS = 65536;

// Why the package is structurally invalid; the walk stops there.
enum class WalkFailure {
  None,
  CannotOpen,          // the file cannot be opened or sized (a directory among them)
  NotRegularFile,      // a FIFO, a device node, a pipe: never read, it may never deliver data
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
};

// One reason the run refuses the package, and the section that has it.
struct RunRefusalAt {
  RunRefusal kind = RunRefusal::None;
  std::uint32_t section = 0;
  std::uint64_t headerOffset = 0;  // where the section's header starts
  std::uint32_t address = 0;       // the section's address and area type, as in its header
  std::uint32_t areaType = 0;
};

struct WalkedSection {
  std::uint32_t index = 0;
  std::uint64_t headerOffset = 0;
  std::uint64_t dataOffset = 0;
  SectionHeader header{};
  std::uint64_t dataPresent = 0;  // bytes of `length` that the file holds, from its size
};

enum class WarningKind {
  TruncatedData,      // section data shorter than its length
  Overlap,            // two sections of one area cover the same device addresses
  TrailingBytes,      // bytes after the last section, ignored by the engine
  HighAddressBits,    // address bits 24-31 set: not sent to the device
  WrapsAddressSpace,  // the range runs past the 24-bit device address space: refused by the run
  AreaNotProgrammed,  // area type other than 1 and 2: erased, data skipped
  AreaTypeHighBits,   // above 255 with low byte 1 or 2: refused by the run
  UnalignedAddress,   // not a multiple of 256: refused by the USB stack on Linux
  TotalTooLarge,      // package total beyond a signed 32-bit value
  SectionsNotListed,  // more sections than MAX_LISTED_SECTIONS
  WritesNothing,      // a valid package without a byte of section data: a run changes nothing
};

// A warning and the numbers its sentence needs; which of them are set depends on the kind.
struct PackageWarning {
  WarningKind kind = WarningKind::TruncatedData;
  std::optional<std::uint32_t> section;       // the section concerned, if one
  std::optional<std::uint32_t> otherSection;  // the second section of an overlap
  // A warning about a section beyond the listing names only the first section of each of the
  // run's refusals; its header's numbers are then not given.
  bool sectionListed = true;
  // The section's header and how many of its data bytes the file holds (the warnings about
  // one section); for an overlap, `areaType` is the area the device sees (the low 8 bits).
  std::uint32_t address = 0;
  std::uint32_t length = 0;
  std::uint32_t areaType = 0;
  std::uint64_t dataPresent = 0;
  // Overlap: the first and last device address that both sections cover.
  std::uint64_t rangeFirst = 0;
  std::uint64_t rangeLast = 0;
  // TrailingBytes: how many, from `offset` on. TotalTooLarge: the total. SectionsNotListed: how
  // many are not listed, after `listed` listed ones.
  std::uint64_t count = 0;
  std::uint64_t offset = 0;
  std::uint64_t listed = 0;
};

struct PackageReport {
  std::uint64_t fileSize = 0;
  bool headerRead = false;  // `header` holds the file's first 16 bytes
  PackageHeader header{};
  std::vector<WalkedSection> sections;  // in file order, at most the walk's listing limit
  std::uint64_t sectionsWalked = 0;     // every section header read with the right magic
  std::uint64_t total = 0;              // sum of `length` over the walked sections
  std::uint64_t endOffset = 0;          // where the last walked section's data ends
  std::uint64_t trailingBytes = 0;      // only for a valid package
  bool writesArea1 = false;             // some non-empty section of area type 1
  bool writesArea2 = false;             // of area type 2
  WalkError error;                      // kind None when the package is structurally valid
  // In file order: every refusal of a listed section, and past the listing the first section
  // of each refusal not found before. Also filled when the walk ended early.
  std::vector<RunRefusalAt> runRefusals;
  std::vector<PackageWarning> warnings;

  bool Valid() const { return error.kind == WalkFailure::None; }
  // The file was never read: it does not exist, cannot be opened or is not a regular file.
  bool Unreadable() const {
    return error.kind == WalkFailure::CannotOpen || error.kind == WalkFailure::NotRegularFile;
  }
  // A run of this package ends before the device is opened.
  bool RefusedByRun() const { return !Valid() || !runRefusals.empty(); }
  // A package being built is not written when the run would refuse it or when two of its
  // sections would write the same device addresses (a later one overwriting an earlier).
  bool RefusedForBuild() const {
    if (RefusedByRun()) return true;
    for (const PackageWarning& warning : warnings) {
      if (warning.kind == WarningKind::Overlap) return true;
    }
    return false;
  }
  // The first section with the refusal `kind`.
  std::optional<RunRefusalAt> FirstRefusal(RunRefusal kind) const {
    for (const RunRefusalAt& refusal : runRefusals) {
      if (refusal.kind == kind) return refusal;
    }
    return std::nullopt;
  }
};

}  // namespace velora
