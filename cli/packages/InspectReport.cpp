/*
 * Renders a PackageReport as aligned text or as one JSON document, deciding nothing about the
 * package itself. Both forms follow the same path through the report: header fields when a header
 * was read, the walked sections, the warnings, and the reason from FailureReason when the package
 * is not valid. The text form stops after one line for an unreadable package, while the JSON form
 * fills in its whole set of top-level keys. Both take warning texts from WarningText, so people
 * and scripts see the same wording.
 */
#include "cli/packages/InspectReport.h"

#include <cstdio>
#include <ostream>

#include "cli/common/Numbers.h"
#include "cli/packages/PackageInspector.h"

namespace velora::cli {
namespace {

// Text already at or over the width comes back whole, so a long value pushes its row out instead
// of being cut; the early return also keeps the unsigned subtraction from wrapping. Pad("7", 3,
// true) gives "  7".
std::string Pad(std::string text, std::size_t width, bool right = false) {
  if (text.size() >= width) return text;
  const std::string fill(width - text.size(), ' ');
  return right ? fill + text : text + fill;
}

}  // namespace

void WriteInspectionText(const PackageReport& report, const std::string& path, std::ostream& out) {
  if (report.Unreadable()) {
    out << "invalid package: " << FailureReason(report, path) << "\n";
    return;
  }
  out << "package   " << path << " (" << report.fileSize << " bytes)\n";
  if (report.headerRead) {
    out << "magic     " << Hex(report.header.magic)
        << (report.header.magic == PACKAGE_MAGIC ? "" : " (wrong)") << "\n";
    out << "product   " << Hex(report.header.productId) << "\n";
    out << "sections  " << report.header.sectionCount << "\n";
  }
  if (!report.sections.empty()) {
    // These headings are spaced by hand for the widths passed to Pad below; change both together.
    out << "\n  #  header at   address       length  area  section info\n";
    for (const WalkedSection& s : report.sections) {
      out << Pad(std::to_string(s.index), 3, true) << "  "
          << Pad(std::to_string(s.headerOffset), 10, true) << "  " << Hex(s.header.address) << "  "
          << Pad(std::to_string(s.header.length), 10, true) << "  "
          << Pad(std::to_string(s.header.areaType), 4, true) << "  "
          << HexBytes(s.header.sectionInfo, SECTION_INFO_SIZE);
      // A section can be listed although its data stops early: a length of 4096 with 1000 bytes
      // there adds "(only 1000 data bytes present)" to the row.
      if (s.dataPresent < s.header.length)
        out << "  (only " << s.dataPresent << " data bytes present)";
      out << "\n";
    }
    out << "\n";
  }
  // With a wrong magic the header fields above are still shown, but the total is left out; the
  // JSON form writes it in either case.
  if (report.headerRead && report.header.magic == PACKAGE_MAGIC) {
    out << "total     " << report.total << " bytes of section data\n";
  }
  if (!report.warnings.empty()) {
    out << "warnings  " << report.warnings.size() << "\n";
    for (const PackageWarning& warning : report.warnings) {
      out << "  - " << WarningText(warning) << "\n";
    }
  }
  if (report.Valid()) {
    out << "verdict   valid\n";
  } else {
    out << "verdict   invalid: " << FailureReason(report, path) << "\n";
  }
}

Json WarningToJson(const PackageWarning& warning) {
  Json item = {{"kind", WarningKindName(warning.kind)}, {"message", WarningText(warning)}};
  // The keys are left out, not set to null, when a warning concerns no section. The test is for
  // presence, so section 0 is still written.
  if (warning.section) item["section"] = *warning.section;
  if (warning.otherSection) item["otherSection"] = *warning.otherSection;
  return item;
}

Json InspectionToJson(const PackageReport& report, const std::string& path) {
  Json doc;
  doc["file"] = path;
  doc["valid"] = report.Valid();
  doc["fileSize"] = report.fileSize;
  if (report.Valid()) {
    doc["error"] = nullptr;
  } else {
    doc["error"] = {{"kind", WalkFailureName(report.error.kind)},
                    {"offset", report.error.offset},
                    {"section", report.error.sectionIndex},
                    {"reason", FailureReason(report, path)}};
  }
  if (report.headerRead) {
    doc["header"] = {{"magic", report.header.magic},
                     {"productId", report.header.productId},
                     {"productIdHex", Hex(report.header.productId)},
                     {"reserved", report.header.reserved},
                     {"sectionCount", report.header.sectionCount}};
  } else {
    doc["header"] = nullptr;
  }
  // Starting from an explicit array makes a package without sections give [] and not null, so a
  // script can loop over it unconditionally. The warnings below do the same.
  Json sections = Json::array();
  for (const WalkedSection& s : report.sections) {
    sections.push_back({{"index", s.index},
                        {"headerOffset", s.headerOffset},
                        {"dataOffset", s.dataOffset},
                        {"address", s.header.address},
                        {"addressHex", Hex(s.header.address)},
                        {"length", s.header.length},
                        {"dataPresent", s.dataPresent},
                        {"areaType", s.header.areaType},
                        {"sectionInfo", HexBytes(s.header.sectionInfo, SECTION_INFO_SIZE)}});
  }
  doc["sections"] = std::move(sections);
  doc["sectionsWalked"] = report.sectionsWalked;
  doc["total"] = report.total;
  doc["trailingBytes"] = report.trailingBytes;
  Json warnings = Json::array();
  for (const PackageWarning& warning : report.warnings) {
    warnings.push_back(WarningToJson(warning));
  }
  doc["warnings"] = std::move(warnings);
  return doc;
}

}  // namespace velora::cli
