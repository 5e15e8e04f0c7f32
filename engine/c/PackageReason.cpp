/*
 * Turns the error recorded in a package report into one sentence, picking by its kind which of the
 * recorded numbers (offset, bytes read, magic found) to quote beside the format's expected values.
 */
#include "engine/c/PackageReason.h"

#include "engine/c/NumberText.h"
#include "engine/package/PackageFormat.h"

namespace velora::c_api {

std::string PackageReason(const PackageReport& report) {
  const WalkError& e = report.error;
  // Built before the switch because both section header cases use it; the other cases ignore it.
  const std::string section = "section " + Decimal(e.sectionIndex);
  switch (e.kind) {
    case WalkFailure::None: return {};
    case WalkFailure::CannotOpen: return "the package file cannot be opened";
    case WalkFailure::NotRegularFile: return "the package is not a regular file";
    case WalkFailure::ShortPackageHeader:
      return "the package header needs " + Decimal(PACKAGE_HEADER_SIZE) +
             " bytes, the file holds " + Decimal(e.bytesRead);
    case WalkFailure::BadPackageMagic:
      return "the package magic is " + Hex(e.magicFound) + ", expected " + Hex(PACKAGE_MAGIC);
    case WalkFailure::ShortSectionHeader:
      return "the header of " + section + " at offset " + Decimal(e.offset) + " needs " +
             Decimal(SECTION_HEADER_SIZE) + " bytes, the file holds " + Decimal(e.bytesRead) +
             " there";
    case WalkFailure::BadSectionMagic:
      return "the header of " + section + " at offset " + Decimal(e.offset) + " has magic " +
             Hex(e.magicFound) + ", expected " + Hex(SECTION_MAGIC);
  }
  // Reached only by a kind the switch does not list. Without a default there, a compiler can warn
  // when a new kind has no sentence.
  return "the package is not valid";
}

}  // namespace velora::c_api
