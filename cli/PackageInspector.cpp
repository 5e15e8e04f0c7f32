#include "cli/PackageInspector.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <set>
#include <tuple>
#include <utility>

#include "cli/Numbers.h"

namespace velora::cli {
namespace {

// Reads headers at given offsets, seeking only when the offset is not where the previous read
// ended (a seek drops the stream's buffer, which matters for runs of empty sections).
class HeaderReader {
 public:
  HeaderReader(std::istream& stream, std::uint64_t size) : m_stream(stream), m_size(size) {}

  // Reads up to `count` bytes at `offset`; returns how many came back.
  std::uint64_t ReadAt(std::uint64_t offset, std::uint8_t* out, std::uint64_t count) {
    if (offset >= m_size) return 0;
    count = std::min(count, m_size - offset);
    if (!m_positioned || offset != m_position) {
      m_stream.clear();
      m_stream.seekg(static_cast<std::streamoff>(offset));
      if (!m_stream) return 0;
    }
    m_stream.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(count));
    const auto got = static_cast<std::uint64_t>(m_stream.gcount());
    m_positioned = static_cast<bool>(m_stream);
    m_position = offset + got;
    return got;
  }

 private:
  std::istream& m_stream;
  std::uint64_t m_size;
  std::uint64_t m_position = 0;
  bool m_positioned = false;
};

std::string SectionLabel(std::uint32_t index) {
  return "section " + std::to_string(index);
}

void WarnPerSection(const InspectedSection& s, std::vector<Warning>& out) {
  const SectionHeader& h = s.header;
  if (h.length == 0) return;  // nothing is erased or written for it
  const std::string label = SectionLabel(s.index);

  if (s.dataPresent < h.length) {
    out.push_back(
        {WarningKind::TruncatedData, s.index, std::nullopt,
         label + ": data is " + std::to_string(h.length - s.dataPresent) +
             " bytes shorter than its length (" + std::to_string(s.dataPresent) + " of " +
             std::to_string(h.length) + " bytes present); " +
             (IsWrittenArea(h.areaType)
                  ? "the run refuses such a package before the device is opened (a half-downloaded "
                    "file would otherwise be erased in and never written)"
                  : "its data is skipped, so only the erase takes place")});
  }
  if ((h.address & ~DEVICE_ADDRESS_MASK) != 0) {
    out.push_back({WarningKind::HighAddressBits, s.index, std::nullopt,
                   label + ": address " + Hex(h.address) +
                       " has bits 24-31 set; they are not sent, the device receives " +
                       Hex(h.address & DEVICE_ADDRESS_MASK, 6)});
  }
  if (RunsPastAddressSpace(h)) {
    out.push_back({WarningKind::WrapsAddressSpace, s.index, std::nullopt,
                   label + ": range " + Hex(h.address & DEVICE_ADDRESS_MASK, 6) + " + " +
                       std::to_string(h.length) +
                       " bytes runs past the top of the device's 24-bit address space (0xFFFFFF); "
                       "no device can "
                       "hold it, and the run refuses the package before the device is opened"});
  }
  if (HasAreaTypeHighBits(h.areaType)) {
    const std::uint32_t sent = h.areaType & 0xFF;
    out.push_back({WarningKind::AreaTypeHighBits, s.index, std::nullopt,
                   label + ": area type " + std::to_string(h.areaType) + " (" + Hex(h.areaType) +
                       ") is sent as area type " + std::to_string(sent) +
                       ", so the device erases the range in area " + std::to_string(sent) +
                       ", but only area types 1 and 2 exactly are written: the range is "
                       "left erased. velora flash refuses it unless --force is given"});
  } else if (!IsWrittenArea(h.areaType)) {
    std::string message =
        label + ": area type " + std::to_string(h.areaType) +
        " is erased and receives its section information, but its data is not written";
    const std::uint32_t sent = h.areaType & 0xFF;
    if (sent != h.areaType) {
      message +=
          "; only the low 8 bits are sent, so the device erases area type " + std::to_string(sent);
    }
    out.push_back({WarningKind::AreaNotProgrammed, s.index, std::nullopt, std::move(message)});
  }
  if (h.address % LINUX_USB_ALIGNMENT != 0) {
    out.push_back({WarningKind::UnalignedAddress, s.index, std::nullopt,
                   label + ": address " + Hex(h.address) +
                       " is not a multiple of 256; on Linux the USB stack refuses its erase and "
                       "write requests"});
  }
}

// A piece of device address space [start, end) that a section covers in one area.
struct Span {
  std::uint32_t area;
  std::uint64_t start;
  std::uint64_t end;
  std::uint32_t section;
};

void WarnOverlaps(const std::vector<InspectedSection>& sections, std::vector<Warning>& out) {
  std::vector<Span> spans;
  for (const InspectedSection& s : sections) {
    const SectionHeader& h = s.header;
    if (h.length == 0) continue;
    // The device sees only the low 8 bits of the area type and bits 0-23 of each address.
    const std::uint32_t area = h.areaType & 0xFF;
    const std::uint64_t start = h.address & DEVICE_ADDRESS_MASK;
    if (h.length >= DEVICE_ADDRESS_SPACE) {
      spans.push_back({area, 0, DEVICE_ADDRESS_SPACE, s.index});
    } else if (start + h.length > DEVICE_ADDRESS_SPACE) {
      spans.push_back({area, start, DEVICE_ADDRESS_SPACE, s.index});
      spans.push_back({area, 0, start + h.length - DEVICE_ADDRESS_SPACE, s.index});
    } else {
      spans.push_back({area, start, start + h.length, s.index});
    }
  }
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
    return std::tie(a.area, a.start, a.section) < std::tie(b.area, b.start, b.section);
  });

  std::set<std::pair<std::uint32_t, std::uint32_t>> reported;
  std::size_t i = 0;
  while (i < spans.size()) {
    const std::uint32_t area = spans[i].area;
    std::uint64_t reach = 0;  // furthest end seen so far in this area
    std::uint32_t owner = 0;
    bool any = false;
    for (; i < spans.size() && spans[i].area == area; ++i) {
      const Span& span = spans[i];
      if (any && span.start < reach && span.section != owner) {
        const auto pair = std::minmax(owner, span.section);
        if (reported.insert(pair).second) {
          const std::uint64_t overlapEnd = std::min(reach, span.end);
          out.push_back({WarningKind::Overlap, pair.first, pair.second,
                         "sections " + std::to_string(pair.first) + " and " +
                             std::to_string(pair.second) + " overlap in area type " +
                             std::to_string(area) + " at device addresses " + Hex(span.start, 6) +
                             "-" + Hex(overlapEnd - 1, 6) +
                             "; the later one overwrites the earlier"});
        }
      }
      if (!any || span.end > reach) {
        reach = span.end;
        owner = span.section;
        any = true;
      }
    }
  }
}

}  // namespace

std::vector<Warning> CollectWarnings(const PackageReport& report) {
  std::vector<Warning> out;
  for (const InspectedSection& s : report.sections) WarnPerSection(s, out);
  WarnOverlaps(report.sections, out);
  if (report.Valid() && report.trailingBytes > 0) {
    out.push_back({WarningKind::TrailingBytes, std::nullopt, std::nullopt,
                   std::to_string(report.trailingBytes) +
                       " bytes after the last section (from offset " +
                       std::to_string(report.endOffset) + ") are ignored"});
  }
  if (report.total > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
    out.push_back({WarningKind::TotalTooLarge, std::nullopt, std::nullopt,
                   "package total of " + std::to_string(report.total) +
                       " bytes exceeds 2147483647; the engine's progress weighting overflows"});
  }
  if (report.sectionsWalked > report.sections.size()) {
    out.push_back({WarningKind::SectionsNotListed, std::nullopt, std::nullopt,
                   std::to_string(report.sectionsWalked - report.sections.size()) +
                       " sections after the first " + std::to_string(report.sections.size()) +
                       " are not listed, nor checked for overlaps"});
    // What makes a flash fail is checked over every section: name the unlisted ones.
    const auto unlisted = [&](const std::optional<std::uint32_t>& index) {
      return index && *index >= report.sections.size();
    };
    if (unlisted(report.firstCutShortWritten)) {
      out.push_back({WarningKind::TruncatedData, report.firstCutShortWritten, std::nullopt,
                     SectionLabel(*report.firstCutShortWritten) +
                         ": data is shorter than its length; the run refuses such a package"});
    }
    if (unlisted(report.firstAreaTypeHighBits)) {
      out.push_back({WarningKind::AreaTypeHighBits, report.firstAreaTypeHighBits, std::nullopt,
                     SectionLabel(*report.firstAreaTypeHighBits) +
                         ": area type above 255 is sent as area type 1 or 2 and left erased"});
    }
    if (unlisted(report.firstBeyondAddressSpace)) {
      out.push_back({WarningKind::WrapsAddressSpace, report.firstBeyondAddressSpace, std::nullopt,
                     SectionLabel(*report.firstBeyondAddressSpace) +
                         ": range runs past the device's 24-bit address space; the run refuses "
                         "such a package"});
    }
  }
  return out;
}

PackageReport InspectPackage(std::istream& stream, std::uint64_t size) {
  PackageReport report;
  report.fileSize = size;

  HeaderReader reader(stream, size);
  std::uint8_t headerBytes[PACKAGE_HEADER_SIZE] = {};
  const std::uint64_t got = reader.ReadAt(0, headerBytes, PACKAGE_HEADER_SIZE);
  if (got < PACKAGE_HEADER_SIZE) {
    report.error = {WalkFailure::ShortPackageHeader,
                    0,
                    0,
                    got,
                    0,
                    "the package header needs 16 bytes, the file holds " + std::to_string(got)};
    return report;
  }
  report.header = DecodePackageHeader(headerBytes);
  report.headerRead = true;
  if (report.header.magic != PACKAGE_MAGIC) {
    report.error = {
        WalkFailure::BadPackageMagic,
        0,
        0,
        got,
        report.header.magic,
        "the package magic is " + Hex(report.header.magic) + ", expected " + Hex(PACKAGE_MAGIC)};
    return report;
  }

  std::uint64_t offset = PACKAGE_HEADER_SIZE;
  for (std::uint32_t index = 0; index < report.header.sectionCount; ++index) {
    std::uint8_t bytes[SECTION_HEADER_SIZE] = {};
    const std::uint64_t n = reader.ReadAt(offset, bytes, SECTION_HEADER_SIZE);
    if (n < SECTION_HEADER_SIZE) {
      std::string reason = "section " + std::to_string(index) + " header at offset " +
                           std::to_string(offset) + " needs 32 bytes, the file holds " +
                           std::to_string(n) + " there";
      if (offset > size) {
        reason += " (the file ends at " + std::to_string(size) +
                  ", the previous section's data is " + std::to_string(offset - size) +
                  " bytes short)";
      }
      reason += "; the header claims " + std::to_string(report.header.sectionCount) + " sections";
      report.error = {WalkFailure::ShortSectionHeader, offset, index, n, 0, std::move(reason)};
      break;
    }
    const SectionHeader header = DecodeSectionHeader(bytes);
    if (header.magic != SECTION_MAGIC) {
      report.error = {WalkFailure::BadSectionMagic,
                      offset,
                      index,
                      n,
                      header.magic,
                      "section " + std::to_string(index) + " header at offset " +
                          std::to_string(offset) + " has magic " + Hex(header.magic) +
                          ", expected " + Hex(SECTION_MAGIC)};
      break;
    }
    InspectedSection section;
    section.index = index;
    section.headerOffset = offset;
    section.dataOffset = offset + SECTION_HEADER_SIZE;
    section.header = header;
    section.dataPresent = section.dataOffset >= size
                              ? 0
                              : std::min<std::uint64_t>(header.length, size - section.dataOffset);
    if (report.sections.size() < MAX_LISTED_SECTIONS) report.sections.push_back(section);
    if (header.length != 0) {
      if (!report.firstCutShortWritten && IsWrittenArea(header.areaType) &&
          section.dataPresent < header.length) {
        report.firstCutShortWritten = index;
      }
      if (!report.firstAreaTypeHighBits && HasAreaTypeHighBits(header.areaType))
        report.firstAreaTypeHighBits = index;
      if (!report.firstBeyondAddressSpace && RunsPastAddressSpace(header))
        report.firstBeyondAddressSpace = index;
    }
    ++report.sectionsWalked;
    report.total += header.length;
    offset = section.dataOffset + header.length;
    report.endOffset = offset;
  }
  if (report.header.sectionCount == 0) report.endOffset = PACKAGE_HEADER_SIZE;
  if (report.Valid() && size > report.endOffset) report.trailingBytes = size - report.endOffset;

  report.warnings = CollectWarnings(report);
  return report;
}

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

}  // namespace

PackageReport InspectPackageFile(const std::filesystem::path& path) {
  PackageReport report;
  // Looked at before anything is opened: opening a FIFO waits for a writer, and a device
  // node such as /dev/zero never ends.
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (!ec && status.type() != std::filesystem::file_type::regular) {
    const std::string what = FileTypeName(status.type());
    report.error = {WalkFailure::NotRegularFile,
                    0,
                    0,
                    0,
                    0,
                    "cannot open " + path.string() + ": it is " + what + ", not a regular file"};
    if (status.type() == std::filesystem::file_type::directory) {
      report.error.kind = WalkFailure::CannotOpen;
      report.error.reason = "cannot open " + path.string() + ": it is a directory";
    }
    return report;
  }
  std::ifstream stream(path, std::ios::binary);
  if (!stream) {
    const int err = errno;
    report.error = {
        WalkFailure::CannotOpen,
        0,
        0,
        0,
        0,
        "cannot open " + path.string() + ": " + (err != 0 ? std::strerror(err) : "unknown error")};
    return report;
  }
  stream.seekg(0, std::ios::end);
  const std::streamoff size = stream.tellg();
  if (!stream || size < 0) {
    report.error = {WalkFailure::CannotOpen,
                    0,
                    0,
                    0,
                    0,
                    "cannot determine the size of " + path.string() + " (not a regular file?)"};
    return report;
  }
  return InspectPackage(stream, static_cast<std::uint64_t>(size));
}

bool IsWrittenArea(std::uint32_t areaType) {
  return areaType == 1 || areaType == 2;
}

bool HasAreaTypeHighBits(std::uint32_t areaType) {
  return areaType > 0xFF && IsWrittenArea(areaType & 0xFF);
}

bool RunsPastAddressSpace(const SectionHeader& header) {
  return header.length != 0 &&
         std::uint64_t{header.address & DEVICE_ADDRESS_MASK} + header.length > DEVICE_ADDRESS_SPACE;
}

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
