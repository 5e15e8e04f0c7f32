#include "engine/c/PackageReason.h"

#include <cstdio>

#include "engine/package/PackageFormat.h"

namespace velora::c_api {
namespace {

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
  return text;
}

}  // namespace

std::string PackageReason(const PackageReport& report) {
  const WalkError& e = report.error;
  const std::string section = "section " + std::to_string(e.sectionIndex);
  switch (e.kind) {
    case WalkFailure::None: return {};
    case WalkFailure::CannotOpen: return "the package file cannot be opened";
    case WalkFailure::NotRegularFile: return "the package is not a regular file";
    case WalkFailure::ShortPackageHeader:
      return "the package header needs " + std::to_string(PACKAGE_HEADER_SIZE) +
             " bytes, the file holds " + std::to_string(e.bytesRead);
    case WalkFailure::BadPackageMagic:
      return "the package magic is " + Hex(e.magicFound) + ", expected " + Hex(PACKAGE_MAGIC);
    case WalkFailure::ShortSectionHeader:
      return "the header of " + section + " at offset " + std::to_string(e.offset) + " needs " +
             std::to_string(SECTION_HEADER_SIZE) + " bytes, the file holds " +
             std::to_string(e.bytesRead) + " there";
    case WalkFailure::BadSectionMagic:
      return "the header of " + section + " at offset " + std::to_string(e.offset) +
             " has magic " + Hex(e.magicFound) + ", expected " + Hex(SECTION_MAGIC);
  }
  return "the package is not valid";
}

}  // namespace velora::c_api
