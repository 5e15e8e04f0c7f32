/*
 * Turns the numbers in a package report into English sentences and short fixed names. Walk
 * failures, run refusals and warnings each have a function that switches on the kind, and the
 * longer warnings have helpers of their own. The two list builders, one for a run and one for a
 * package being built, put these sentences together from a whole report. Nothing here reads the
 * package or decides a verdict, so the wording depends on the walk having set the fields that
 * belong to each kind.
 */
#include "engine/package/PackageTexts.h"

#include <cstdio>

#include "engine/package/PackageFormat.h"

namespace velora {
namespace {

// Numbers through snprintf: std::to_string's header-defined helpers would be exported by the
// shared library.
std::string Decimal(std::uint64_t value) {
  // The largest 64-bit value has 20 digits, so 24 bytes hold it with its terminator.
  char text[24];
  std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(value));
  return text;
}

// The digit count is a minimum, padded with zeros and never cutting a longer value: 0x100 with 6
// digits gives 0x000100, and a 64-bit value may take all 16.
std::string Hex(std::uint64_t value, int digits = 8) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
  return text;
}

std::string SectionLabel(std::uint32_t index) {
  return "section " + Decimal(index);
}

// The section must be set, as it is dereferenced unchecked. For an unlisted section the numbers
// were not given, so the short sentence leaves them out instead of printing zeros.
std::string TruncatedMessage(const PackageWarning& w) {
  const std::string label = SectionLabel(*w.section);
  if (!w.sectionListed) {
    return label + ": data is shorter than its length; the run refuses such a package";
  }
  // With a length of 4096 and 1000 bytes present this says 3096 bytes shorter. The subtraction is
  // unsigned and relies on dataPresent not exceeding the length.
  return label + ": data is " + Decimal(w.length - w.dataPresent) +
         " bytes shorter than its length (" + Decimal(w.dataPresent) + " of " + Decimal(w.length) +
         " bytes present); " +
         (IsWrittenArea(w.areaType)
              ? "the run refuses such a package before the device is opened (a half-downloaded "
                "file would otherwise be erased in and never written)"
              : "its data is skipped, so only the erase takes place");
}

std::string WrapsMessage(const PackageWarning& w) {
  const std::string label = SectionLabel(*w.section);
  if (!w.sectionListed) {
    return label +
           ": range runs past the device's 24-bit address space; the run refuses such a package";
  }
  // The address is masked to the part the device receives, since the wrap happens there: 0xFFFF00
  // + 512 bytes ends 256 bytes past the top.
  return label + ": range " + Hex(w.address & DEVICE_ADDRESS_MASK, 6) + " + " + Decimal(w.length) +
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
  // Area type 257 is 0x101, whose low 8 bits are 1, so the text names both 257 and the 1 that is
  // sent.
  const std::string sent = Decimal(w.areaType & DEVICE_AREA_MASK);
  return label + ": area type " + Decimal(w.areaType) + " (" + Hex(w.areaType) +
         ") is sent as area type " + sent + ", so the device would erase the range in area " +
         sent +
         ", but only area types 1 and 2 exactly are written: the range would be left erased, "
         "and the run refuses the package before the device is opened";
}

std::string AreaNotProgrammedMessage(const PackageWarning& w) {
  std::string message = SectionLabel(*w.section) + ": area type " + Decimal(w.areaType) +
                        " is erased and receives its section information, but its data is not "
                        "written";
  // Area type 3 is sent as it is and needs no addition; 259 (0x103) also reaches the device as 3,
  // and the sentence then says so.
  const std::uint32_t sent = w.areaType & DEVICE_AREA_MASK;
  if (sent != w.areaType) {
    message += "; only the low 8 bits are sent, so the device erases area type " + Decimal(sent);
  }
  return message;
}

// Needs both section indexes. The area type and range are already the device's view, so nothing is
// masked here, and the last address is inclusive.
std::string OverlapMessage(const PackageWarning& w) {
  return "sections " + Decimal(*w.section) + " and " + Decimal(*w.otherSection) +
         " overlap in area type " + Decimal(w.areaType) + " at device addresses " +
         Hex(w.rangeFirst, 6) + "-" + Hex(w.rangeLast, 6) +
         "; the later one overwrites the earlier";
}

}  // namespace

// Gives an empty string for a valid package, so a caller can tell from the text that there is no
// failure. The section label is built up front but used only by the two section failures.
std::string WalkFailureText(const PackageReport& report) {
  const WalkError& e = report.error;
  const std::string section = SectionLabel(e.sectionIndex);
  switch (e.kind) {
    case WalkFailure::None: return {};
    case WalkFailure::CannotOpen: return "the package file cannot be opened";
    case WalkFailure::NotRegularFile: return "the package is not a regular file";
    case WalkFailure::ShortPackageHeader:
      return "the package header needs " + Decimal(PACKAGE_HEADER_SIZE) +
             " bytes, the file holds " + Decimal(e.bytesRead);
    case WalkFailure::BadPackageMagic:
      return "the package magic is " + Hex(e.magicFound) + ", expected " + Hex(PACKAGE_MAGIC);
    case WalkFailure::ShortSectionHeader: {
      std::string reason = section + " header at offset " + Decimal(e.offset) + " needs " +
                           Decimal(SECTION_HEADER_SIZE) + " bytes, the file holds " +
                           Decimal(e.bytesRead) + " there";
      // The header's expected offset comes from the previous section's length, so it can lie past
      // the end of the file. In a file of 1000 bytes with a header due at 1200, the previous data
      // is 200 bytes short.
      if (e.offset > report.fileSize) {
        reason += " (the file ends at " + Decimal(report.fileSize) +
                  ", the previous section's data is " + Decimal(e.offset - report.fileSize) +
                  " bytes short)";
      }
      return reason + "; the header claims " + Decimal(report.header.sectionCount) + " sections";
    }
    case WalkFailure::BadSectionMagic:
      return section + " header at offset " + Decimal(e.offset) + " has magic " +
             Hex(e.magicFound) + ", expected " + Hex(SECTION_MAGIC);
  }
  // Reached only by a value outside the enum. The switch has no default, so that a compiler which
  // checks enum switches can point out a kind added without a text.
  return "unknown failure";
}

// The sentence ends without a full stop, because RunRefusalTexts appends another one to it.
std::string RunRefusalText(const RunRefusalAt& refusal) {
  const std::string section = SectionLabel(refusal.section);
  switch (refusal.kind) {
    case RunRefusal::DataCutShort:
      return section +
             " holds less data than its length (is the file cut short?); the run refuses such a "
             "package";
    case RunRefusal::BeyondAddressWindow:
      return section +
             " runs past the device's 24-bit address space, over address 0; the run refuses such "
             "a package";
    case RunRefusal::AreaTypeHighBits:
      return section +
             " has an area type above 255 that the device takes as area 1 or 2: its range would "
             "be erased and never written; the run refuses such a package";
    case RunRefusal::None: break;
  }
  return section + " is refused by the run";
}

// Gives at most one sentence for each kind of refusal, about the first section that has it. The
// order is that of the list below, not of the file.
std::vector<std::string> RunRefusalTexts(const PackageReport& report) {
  std::vector<std::string> texts;
  if (!report.Valid()) return texts;  // the walk's failure says why
  // A refusal kind missing from this list would refuse the run without a sentence to explain it;
  // BuildRefusalTexts keeps the same list.
  for (const RunRefusal kind :
       {RunRefusal::DataCutShort, RunRefusal::BeyondAddressWindow, RunRefusal::AreaTypeHighBits}) {
    if (const auto first = report.FirstRefusal(kind)) {
      texts.push_back(RunRefusalText(*first) + ". Nothing was erased");
    }
  }
  return texts;
}

// Unlike RunRefusalTexts, this includes the walk's failure, alone, since an invalid package has no
// complete set of findings. For a valid one the refusals come first, then a sentence for each
// overlap, matching what RefusedForBuild rejects.
std::vector<std::string> BuildRefusalTexts(
    const PackageReport& report, const std::function<std::string(std::uint32_t)>& sectionName) {
  std::vector<std::string> texts;
  if (!report.Valid()) {
    texts.push_back(WalkFailureText(report));
    return texts;
  }
  for (const RunRefusal kind :
       {RunRefusal::DataCutShort, RunRefusal::BeyondAddressWindow, RunRefusal::AreaTypeHighBits}) {
    if (const auto first = report.FirstRefusal(kind)) texts.push_back(RunRefusalText(*first));
  }
  // "section 0 (boot.bin) (0x00000000-0x000000FF)": the range as the section's header gives it.
  const auto named = [&](std::uint32_t index, bool& seenAsOther) {
    // The section index is used as the position in the listing, so the report must come from a
    // walk that listed these sections; at() throws for one that is not there.
    const SectionHeader& h = report.sections.at(index).header;
    // Added in 64 bits so that the end cannot wrap: 0xFFFFFF00 with 512 bytes ends at 0x1000000FF.
    // The -1 makes the end inclusive and counts on a length above 0, which a section that overlaps
    // another has.
    const std::uint64_t last = std::uint64_t{h.address} + h.length - 1;
    // High address bits, an end beyond the device's window or an area type above 8 bits each mean
    // that the printed range differs from what the device sees.
    if ((h.address & ~DEVICE_ADDRESS_MASK) != 0 || last >= DEVICE_ADDRESS_WINDOW ||
        h.areaType > DEVICE_AREA_MASK) {
      seenAsOther = true;
    }
    return sectionName(index) + " (" + Hex(h.address) + "-" + Hex(last) + ")";
  };
  for (const PackageWarning& warning : report.warnings) {
    if (warning.kind != WarningKind::Overlap) continue;
    bool deviceView = false;  // a header's own numbers are not what the device receives
    // Both calls share one flag and only ever set it, so their order does not matter, but it may
    // be tested only after both.
    std::string text = named(*warning.section, deviceView) + " and " +
                       named(*warning.otherSection, deviceView) + " share addresses in area type " +
                       Decimal(warning.areaType);
    // Without this addition, sections at 0x00000000 and 0x01000000 would seem not to meet, though
    // both reach the device as address 0.
    if (deviceView) {
      text += " as the device receives them (address bits 0-23 and area type bits 0-7: " +
              Hex(warning.rangeFirst, 6) + "-" + Hex(warning.rangeLast, 6) + ")";
    }
    texts.push_back(text);
  }
  return texts;
}

// Each case reads only the fields its kind sets; a section that is dereferenced here must have
// been filled in by the walk.
std::string WarningText(const PackageWarning& w) {
  switch (w.kind) {
    case WarningKind::TruncatedData: return TruncatedMessage(w);
    case WarningKind::Overlap: return OverlapMessage(w);
    case WarningKind::TrailingBytes:
      return Decimal(w.count) + " bytes after the last section (from offset " + Decimal(w.offset) +
             ") are ignored";
    case WarningKind::HighAddressBits:
      // Address 0x08001000 is shown whole, then as the 0x001000 that the device receives.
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
    case WarningKind::TotalTooLarge:
      // 2147483647 is the largest signed 32-bit value; the total itself is 64-bit and prints in
      // full.
      return "package total of " + Decimal(w.count) +
             " bytes exceeds 2147483647; the engine's progress weighting overflows";
    case WarningKind::SectionsNotListed:
      return Decimal(w.count) + " sections after the first " + Decimal(w.listed) +
             " are not listed, nor checked for overlaps";
    case WarningKind::WritesNothing:
      return "the package writes nothing: it has no section with data, so a run erases and "
             "writes nothing and still ends with \"upgrade ok\"";
  }
  return "unknown warning";
}

// Returns string literals, which live as long as the program, so the caller has nothing to free.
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
    case WarningKind::WritesNothing: return "writes-nothing";
  }
  return "unknown";
}

// Here None has a name of its own, where WalkFailureText gives an empty string.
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

}  // namespace velora
