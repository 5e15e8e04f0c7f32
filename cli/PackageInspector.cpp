/*
 * Puts the result of the engine's package walk into words. InspectPackageFile gives the walk a
 * path that reaches the file and returns its report untouched; FailureReason and WarningMessage
 * later work from that report. Only a file that could not be opened, or is not a regular one,
 * sends FailureReason back to the file system for the cause. The message helpers trust the report:
 * they dereference the section numbers without a test, so a warning must arrive with the fields
 * that its kind uses filled in.
 */
#include "cli/PackageInspector.h"

#include <filesystem>
#include <system_error>

#include "cli/ArgumentPaths.h"
#include "cli/Numbers.h"
#include "cli/PackageFile.h"
#include "cli/SystemFile.h"
#include "engine/RunOutcomeText.h"
#include "engine/package/PackageWalk.h"

namespace velora::cli {
namespace {

// The index is printed as the walk counted it; nothing is added to make it start at one.
std::string SectionLabel(std::uint32_t index) {
  return "section " + std::to_string(index);
}

// Each phrase has to read on from "it is" in UnreadableReason, which has already dealt with
// directories and regular files before it calls this.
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
  // With an error_code the query does not throw. When it fails, both type tests below are passed
  // over and the attempt to open the file supplies the reason.
  std::error_code ec;
  const std::filesystem::file_status status =
      std::filesystem::status(PathFromArgument(argument), ec);
  // status() follows symbolic links, so a link to a directory is reported as a directory too.
  if (!ec && status.type() == std::filesystem::file_type::directory) {
    return "cannot open " + argument + ": it is a directory";
  }
  // The type is looked at before any open because the open's own error would say no more than "not
  // a regular file", without naming a FIFO or a device.
  if (!ec && status.type() != std::filesystem::file_type::regular) {
    return "cannot open " + argument + ": it is " + FileTypeName(status.type()) +
           ", not a regular file";
  }
  // The walk's report carries no system error text that is used here, so the file is opened once
  // more just to obtain it; the probe's destructor ends its use.
  SystemFile probe;
  std::string error;
  if (!probe.Open(argument, SystemFile::Mode::Read, error)) {
    return "cannot open " + argument + ": " + (error.empty() ? "unknown error" : error);
  }
  // Reached when this second open succeeds although the walk had not accepted the file, so there
  // is no system error to quote.
  return "cannot determine the size of " + argument + " (not a regular file?)";
}

// The wording depends on two things: whether the walk listed the section, and whether its area
// type is one that gets written.
std::string TruncatedMessage(const PackageWarning& w) {
  const std::string label = SectionLabel(*w.section);
  if (!w.sectionListed) {
    return label + ": data is shorter than its length; the run refuses such a package";
  }
  // With a length of 4096 and 1000 bytes present this reads "3096 bytes shorter than its length
  // (1000 of 4096 bytes present)". The subtraction needs dataPresent to be no greater than length.
  return label + ": data is " + std::to_string(w.length - w.dataPresent) +
         " bytes shorter than its length (" + std::to_string(w.dataPresent) + " of " +
         std::to_string(w.length) + " bytes present); " +
         (IsWrittenArea(w.areaType)
              ? "the run refuses such a package before the device is opened (a half-downloaded "
                "file would otherwise be erased in and never written)"
              : "its data is skipped, so only the erase takes place");
}

std::string WrapsMessage(const PackageWarning& w) {
  const std::string label = SectionLabel(*w.section);
  // A section that is not listed gets the short sentence, without its range.
  if (!w.sectionListed) {
    return label +
           ": range runs past the device's 24-bit address space; the run refuses such a package";
  }
  // The start is masked to the address bits the device receives. A start of 0xFFFF00 with 512
  // bytes, for example, would need addresses up to 0x10000FF, beyond the last one, 0xFFFFFF.
  return label + ": range " + Hex(w.address & DEVICE_ADDRESS_MASK, 6) + " + " +
         std::to_string(w.length) +
         " bytes runs past the top of the device's 24-bit address space (0xFFFFFF); no device "
         "can hold it, and the run refuses the package before the device is opened";
}

std::string AreaTypeHighBitsMessage(const PackageWarning& w) {
  const std::string label = SectionLabel(*w.section);
  if (!w.sectionListed) {
    return label +
           ": area type above 255 is sent as area type 1 or 2 and would be left erased; the run "
           "refuses such a package";
  }
  // Area type 257 (0x101) keeps only its low 8 bits and is sent as 1. The device would then erase
  // area 1, while the comparison for writing still sees 257 and writes nothing.
  const std::string sent = std::to_string(w.areaType & DEVICE_AREA_MASK);
  return label + ": area type " + std::to_string(w.areaType) + " (" + Hex(w.areaType) +
         ") is sent as area type " + sent + ", so the device would erase the range in area " +
         sent +
         ", but only area types 1 and 2 exactly are written: the range would be left erased, "
         "and the run refuses the package before the device is opened";
}

std::string AreaNotProgrammedMessage(const PackageWarning& w) {
  std::string message =
      SectionLabel(*w.section) + ": area type " + std::to_string(w.areaType) +
      " is erased and receives its section information, but its data is not written";
  // The extra clause appears only when masking changes the number: area type 3 is sent as it is,
  // while 259 (0x103) is also erased as 3 and the reader has to be told.
  const std::uint32_t sent = w.areaType & DEVICE_AREA_MASK;
  if (sent != w.areaType) {
    message +=
        "; only the low 8 bits are sent, so the device erases area type " + std::to_string(sent);
  }
  return message;
}

}  // namespace

PackageReport InspectPackageFile(const std::string& argument) {
  // The engine opens files by wide paths. A POSIX name that is not UTF-8 has none: the file is
  // then located by a descriptor, which the engine opens (and judges) as it would the name.
  PackageFile located;
  // The result is not tested: when nothing can be located the engine path is empty, the walk is
  // still called with it, and the caller learns the outcome from the report alone.
  located.Locate(argument);
  // The path may name a descriptor that `located` holds open, so `located` has to live until the
  // walk returns.
  return WalkPackageFile(located.EnginePath().c_str());
}

// For the two kinds that go to UnreadableReason, the sentence describes the file as it is at this
// call, which may differ from what the walk met.
std::string FailureReason(const PackageReport& report, const std::string& argument) {
  switch (report.error.kind) {
    case WalkFailure::CannotOpen:
    case WalkFailure::NotRegularFile: return UnreadableReason(argument);
    default: return WalkFailureText(report);
  }
}

// The switch has no default, so a compiler that checks enum switches can point out a new kind that
// has no sentence.
std::string WarningMessage(const PackageWarning& w) {
  switch (w.kind) {
    case WarningKind::TruncatedData: return TruncatedMessage(w);
    // This is the one kind that needs both section and otherSection to be set.
    case WarningKind::Overlap:
      return "sections " + std::to_string(*w.section) + " and " + std::to_string(*w.otherSection) +
             " overlap in area type " + std::to_string(w.areaType) + " at device addresses " +
             Hex(w.rangeFirst, 6) + "-" + Hex(w.rangeLast, 6) +
             "; the later one overwrites the earlier";
    case WarningKind::TrailingBytes:
      return std::to_string(w.count) + " bytes after the last section (from offset " +
             std::to_string(w.offset) + ") are ignored";
    // Address 0x01020300, for example, reaches the device as 0x020300.
    case WarningKind::HighAddressBits:
      return SectionLabel(*w.section) + ": address " + Hex(w.address) +
             " has bits 24-31 set; they are not sent, the device receives " +
             Hex(w.address & DEVICE_ADDRESS_MASK, 6);
    case WarningKind::WrapsAddressSpace: return WrapsMessage(w);
    case WarningKind::AreaNotProgrammed: return AreaNotProgrammedMessage(w);
    case WarningKind::AreaTypeHighBits: return AreaTypeHighBitsMessage(w);
    case WarningKind::UnalignedAddress:
      return SectionLabel(*w.section) + ": address " + Hex(w.address) +
             " is not a multiple of 256; on Linux the USB stack refuses its erase and write "
             "requests";
    // 2147483647 is the largest value of a signed 32-bit integer.
    case WarningKind::TotalTooLarge:
      return "package total of " + std::to_string(w.count) +
             " bytes exceeds 2147483647; the engine's progress weighting overflows";
    // Here count is the number of sections left out, and listed is the number that came before
    // them.
    case WarningKind::SectionsNotListed:
      return std::to_string(w.count) + " sections after the first " + std::to_string(w.listed) +
             " are not listed, nor checked for overlaps";
  }
  // Only a value outside the cases above gets here.
  return "unknown warning";
}

// Scripts compare these strings, so rewording one breaks them, whereas the sentences of
// WarningMessage can change freely. They are literals, and the pointer stays valid.
const char* WarningKindName(WarningKind kind) {
  switch (kind) {
    case WarningKind::TruncatedData: return "truncated-data";
    case WarningKind::Overlap: return "overlap";
    case WarningKind::TrailingBytes: return "trailing-bytes";
    case WarningKind::HighAddressBits: return "high-address-bits";
    case WarningKind::WrapsAddressSpace: return "wraps-address-space";
    case WarningKind::AreaNotProgrammed: return "area-not-programmed";
    case WarningKind::AreaTypeHighBits: return "area-type-high-bits";
    case WarningKind::UnalignedAddress: return "unaligned-address";
    case WarningKind::TotalTooLarge: return "total-too-large";
    case WarningKind::SectionsNotListed: return "sections-not-listed";
  }
  return "unknown";
}

// A walk that did not fail has a name as well, "none", so the result is never null.
const char* WalkFailureName(WalkFailure kind) {
  switch (kind) {
    case WalkFailure::None: return "none";
    case WalkFailure::CannotOpen: return "cannot-open";
    case WalkFailure::NotRegularFile: return "not-regular-file";
    case WalkFailure::ShortPackageHeader: return "short-package-header";
    case WalkFailure::BadPackageMagic: return "bad-package-magic";
    case WalkFailure::ShortSectionHeader: return "short-section-header";
    case WalkFailure::BadSectionMagic: return "bad-section-magic";
  }
  return "unknown";
}

}  // namespace velora::cli
