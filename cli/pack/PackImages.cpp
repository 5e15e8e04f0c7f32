/*
 * Turns one --elf or --hex argument into package sections, in two steps. ParseImageArgument splits
 * the text into file, area and section info without touching the disk, so a caller can check a
 * whole command line first. ImageSections then reads the file into memory, has the reader for its
 * kind cut it into segments, joins these and makes a section of each. Both steps return either
 * their result or an error text, and the caller has to test which one it got.
 */
#include "cli/pack/PackImages.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>

#include "base/Numbers.h"
#include "cli/common/ArgumentPaths.h"
#include "cli/common/Numbers.h"
#include "cli/common/StdioFile.h"
#include "cli/pack/images/HexImage.h"
#include "cli/pack/images/ImageSegments.h"
#ifdef VELORA_ELF_INPUT
#include "cli/pack/images/ElfImage.h"
#endif

namespace velora::cli {
namespace {

// Program images are read whole; a flash image is far below this (the device addresses 16 MiB),
// an ELF file with its debug information rarely reaches it.
constexpr std::uintmax_t MAX_IMAGE_FILE_SIZE = std::uintmax_t{1} << 30;

// True for an empty text as well, so in "fw.hex:1:" the empty last part counts as section info and
// 1 as the area.
bool AllHexDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

const char* OptionName(ImageKind kind) {
  return kind == ImageKind::ELF ? "--elf" : "--hex";
}

// Returns the bytes or an error text. An empty file is no error here and gives an empty vector.
std::variant<std::vector<std::uint8_t>, std::string> ReadWholeFile(
    const std::filesystem::path& path) {
  std::error_code ec;
  // Asked first because on some systems a directory can be opened for reading and would fail only
  // later, with a less clear message.
  if (std::filesystem::is_directory(path, ec)) return PathText(path) + " is a directory";
  errno = 0;
  FilePtr file(OpenPath(path, "rb"));
  if (!file) return "cannot open " + PathText(path) + ": " + SystemError(errno);
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return "cannot determine the size of " + PathText(path) + ": " + ec.message();
  // Checked before the vector is allocated, so a huge file costs no memory.
  if (size > MAX_IMAGE_FILE_SIZE) {
    return PathText(path) + " holds " + std::to_string(size) +
           " bytes; a program image is read whole, and at most 1 GiB of it";
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  // Catches a change in both directions. If 100 bytes were measured and the file has since grown
  // to 120, fread still delivers 100, but fgetc finds one more.
  if (std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size() ||
      std::fgetc(file.get()) != EOF) {
    return PathText(path) + " changed size while it was read";
  }
  return bytes;
}

}  // namespace

// Splits from the right, because a file name may itself contain colons.
std::variant<ImageArgument, std::string> ParseImageArgument(ImageKind kind, std::string_view text) {
  const std::string quoted = std::string(OptionName(kind)) + " '" + std::string(text) + "'";
  const std::size_t last = text.rfind(':');
  if (last == std::string_view::npos || last == 0) return quoted + " is not FILE:AREA[:INFOHEX]";
  ImageArgument image;
  image.kind = kind;
  std::string_view file = text.substr(0, last);
  std::string_view area = text.substr(last + 1);
  const std::size_t before = file.rfind(':');
  // The last part is section info only if it is all hex digits and the part before it is a number.
  // "fw.hex:2:0A0B" gives area 2 and info 0A 0B. In "C:/fw.hex:2" the part before the 2 is
  // "/fw.hex", no number, so 2 is the area and the drive letter stays in the file name.
  if (before != std::string_view::npos && before > 0 && AllHexDigits(area) &&
      base::ParseU32(file.substr(before + 1))) {
    const std::string_view infoHex = area;
    const auto info = ParseHexBytes(infoHex, SECTION_INFO_SIZE);
    if (!info) {
      return quoted + ": section info '" + std::string(infoHex) +
             "' must be pairs of hex digits, at most 32 digits (16 bytes)";
    }
    std::copy(info->begin(), info->end(), image.info.begin());
    area = file.substr(before + 1);
    file = file.substr(0, before);
  }
  const auto parsedArea = base::ParseU32(area);
  if (!parsedArea) {
    return quoted + ": area type '" + std::string(area) +
           "' is not a number from 0 to 0xFFFFFFFF (decimal or 0x-hex)";
  }
  image.areaType = *parsedArea;
  image.file = PathFromArgument(std::string(file));
  return image;
}

// Error texts start with the file's name, since one command line can hold several images. A
// successful result has at least one section.
std::variant<std::vector<SectionArgument>, std::string> ImageSections(
    const ImageArgument& image, std::optional<std::uint8_t> fill) {
  const std::string name = PathText(image.file);
  auto read = ReadWholeFile(image.file);
  if (auto* error = std::get_if<std::string>(&read)) return *error;
  const std::vector<std::uint8_t>& bytes = std::get<std::vector<std::uint8_t>>(read);

  std::variant<std::vector<ImageSegment>, std::string> segments;
  if (image.kind == ImageKind::HEX) {
    // The view points into `bytes` and copies nothing, so that vector has to live until the reader
    // returns.
    segments =
        ReadHexImage(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  } else {
#ifdef VELORA_ELF_INPUT
    segments = ReadElfImage(bytes.data(), bytes.size());
#else
    return name +
           ": this build reads no ELF files (it is made without libelf); give the "
           "image as Intel HEX with --hex";
#endif
  }
  if (auto* error = std::get_if<std::string>(&segments)) return name + ": " + *error;
  // With a fill byte the gaps between segments are filled and one section results; without it,
  // separate runs stay separate sections.
  auto joined = JoinSegments(std::move(std::get<std::vector<ImageSegment>>(segments)), fill);
  if (auto* error = std::get_if<std::string>(&joined)) return name + ": " + *error;

  std::vector<SectionArgument> sections;
  for (ImageSegment& segment : std::get<std::vector<ImageSegment>>(joined)) {
    SectionArgument section;
    section.address = segment.address;
    // Area, info and file come from the argument and are the same for all sections of an image;
    // address, origin and data are the segment's own.
    section.areaType = image.areaType;
    section.file = image.file;
    section.info = image.info;
    section.origin = std::move(segment.origin);
    section.data = std::move(segment.data);
    sections.push_back(std::move(section));
  }
  if (sections.empty()) return name + " holds no data to write";
  return sections;
}

}  // namespace velora::cli
