/*
 * Derives the warnings from a report whose sections, totals and refusals are already filled in.
 * CollectWarnings checks the listed sections one by one, then looks for overlaps among them, then
 * adds what concerns the package as a whole. Every step appends to the same vector, so the order
 * of the steps is the order of the warnings. Sections past the listing are not looked at here;
 * they show through their count, the total and the refusals recorded during the walk.
 */
#include "engine/package/PackageWarnings.h"

#include <algorithm>
#include <limits>
#include <set>
#include <tuple>
#include <utility>

namespace velora {
namespace {

PackageWarning AboutSection(WarningKind kind, const WalkedSection& s) {
  PackageWarning warning;
  warning.kind = kind;
  warning.section = s.index;
  warning.address = s.header.address;
  warning.length = s.header.length;
  warning.areaType = s.header.areaType;
  warning.dataPresent = s.dataPresent;
  return warning;
}

// The checks are independent, so one section can give several warnings; only the two about the
// area type exclude each other.
void WarnPerSection(const WalkedSection& s, std::vector<PackageWarning>& out) {
  const SectionHeader& h = s.header;
  if (h.length == 0) return;  // nothing is erased or written for it
  if (s.dataPresent < h.length) out.push_back(AboutSection(WarningKind::TruncatedData, s));
  if ((h.address & ~DEVICE_ADDRESS_MASK) != 0) {
    out.push_back(AboutSection(WarningKind::HighAddressBits, s));
  }
  if (RunsPastAddressWindow(h)) out.push_back(AboutSection(WarningKind::WrapsAddressSpace, s));
  // Area type 0x101 has the low byte 1 and gets AreaTypeHighBits; 0x103 and 3 both end up as
  // AreaNotProgrammed.
  if (HasAreaTypeHighBits(h.areaType)) {
    out.push_back(AboutSection(WarningKind::AreaTypeHighBits, s));
  } else if (!IsWrittenArea(h.areaType)) {
    out.push_back(AboutSection(WarningKind::AreaNotProgrammed, s));
  }
  if (h.address % LINUX_USB_ALIGNMENT != 0) {
    out.push_back(AboutSection(WarningKind::UnalignedAddress, s));
  }
}

// A piece of device address space [start, end) that a section covers in one area.
struct Span {
  std::uint32_t area;
  std::uint64_t start;
  std::uint64_t end;
  std::uint32_t section;
};

// Sorts the covered ranges by area and start, then sweeps them once, comparing each span with the
// one that reaches furthest so far: a span that starts before any earlier end also starts before
// that one.
void WarnOverlaps(const std::vector<WalkedSection>& sections, std::vector<PackageWarning>& out) {
  std::vector<Span> spans;
  for (const WalkedSection& s : sections) {
    const SectionHeader& h = s.header;
    if (h.length == 0) continue;
    // The device sees only the low 8 bits of the area type and bits 0-23 of each address.
    const std::uint32_t area = h.areaType & DEVICE_AREA_MASK;
    const std::uint64_t start = h.address & DEVICE_ADDRESS_MASK;
    // Covers the whole window whatever the start. The split below relies on a shorter length, or
    // its second piece could itself end past the window.
    if (h.length >= DEVICE_ADDRESS_WINDOW) {
      spans.push_back({area, 0, DEVICE_ADDRESS_WINDOW, s.index});
    } else if (start + h.length > DEVICE_ADDRESS_WINDOW) {
      // Start 0xFFFF00 with length 0x200 becomes [0xFFFF00, 0x1000000) and [0, 0x100).
      spans.push_back({area, start, DEVICE_ADDRESS_WINDOW, s.index});
      spans.push_back({area, 0, start + h.length - DEVICE_ADDRESS_WINDOW, s.index});
    } else {
      spans.push_back({area, start, start + h.length, s.index});
    }
  }
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
    return std::tie(a.area, a.start, a.section) < std::tie(b.area, b.start, b.section);
  });

  // A section split in two can meet the same neighbour with both pieces; the pair is reported
  // once, with the first range found.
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
        // std::minmax returns references to its arguments, so `pair` must be used before `owner`
        // is reassigned below; the set stores copies of the values.
        const auto pair = std::minmax(owner, span.section);
        if (reported.insert(pair).second) {
          PackageWarning warning;
          warning.kind = WarningKind::Overlap;
          warning.section = pair.first;
          warning.otherSection = pair.second;
          warning.areaType = area;
          // The range is inclusive: [0x1000, 0x3000) and [0x2000, 0x4000) give 0x2000 to 0x2FFF.
          warning.rangeFirst = span.start;
          warning.rangeLast = std::min(reach, span.end) - 1;
          out.push_back(warning);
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

WarningKind WarningOf(RunRefusal refusal) {
  switch (refusal) {
    case RunRefusal::BeyondAddressWindow: return WarningKind::WrapsAddressSpace;
    case RunRefusal::AreaTypeHighBits: return WarningKind::AreaTypeHighBits;
    case RunRefusal::DataCutShort:
    case RunRefusal::None: break;
  }
  return WarningKind::TruncatedData;
}

}  // namespace

std::vector<PackageWarning> CollectWarnings(const PackageReport& report) {
  std::vector<PackageWarning> out;
  for (const WalkedSection& s : report.sections) WarnPerSection(s, out);
  WarnOverlaps(report.sections, out);
  if (report.Valid() && report.trailingBytes > 0) {
    PackageWarning warning;
    warning.kind = WarningKind::TrailingBytes;
    warning.count = report.trailingBytes;
    warning.offset = report.endOffset;
    out.push_back(warning);
  }
  // The total sums section lengths whatever their area type, so 0 means that no section has data.
  if (report.Valid() && report.total == 0) {
    PackageWarning warning;
    warning.kind = WarningKind::WritesNothing;
    out.push_back(warning);
  }
  if (report.total > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
    PackageWarning warning;
    warning.kind = WarningKind::TotalTooLarge;
    warning.count = report.total;
    out.push_back(warning);
  }
  if (report.sectionsWalked > report.sections.size()) {
    PackageWarning warning;
    warning.kind = WarningKind::SectionsNotListed;
    warning.count = report.sectionsWalked - report.sections.size();
    warning.listed = report.sections.size();
    out.push_back(warning);
    // What makes the run refuse is found in every section: name the first unlisted one of
    // each refusal that no listed section has.
    for (const RunRefusal kind : {RunRefusal::DataCutShort, RunRefusal::AreaTypeHighBits,
                                  RunRefusal::BeyondAddressWindow}) {
      const std::optional<RunRefusalAt> first = report.FirstRefusal(kind);
      // The listed sections are the first ones by index, so WarnPerSection has already warned
      // about an index below the list's size.
      if (!first || first->section < report.sections.size()) continue;
      PackageWarning unlisted;
      unlisted.kind = WarningOf(kind);
      unlisted.section = first->section;
      unlisted.sectionListed = false;
      out.push_back(unlisted);
    }
  }
  return out;
}

}  // namespace velora
