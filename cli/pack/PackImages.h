// Program images as `velora pack` inputs: --elf FILE:AREA[:INFOHEX] and --hex
// FILE:AREA[:INFOHEX], each becoming one section per run of data (cli/pack/ reads the files).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/pack/PackageBuilder.h"

namespace velora::cli {

enum class ImageKind { ELF, HEX };

struct ImageArgument {
  ImageKind kind = ImageKind::HEX;
  std::filesystem::path file;
  std::uint32_t areaType = 0;
  std::array<std::uint8_t, SECTION_INFO_SIZE> info{};  // zero-padded, for every section
};

// Parses FILE:AREA[:INFOHEX], AREA decimal or 0x-hex, INFOHEX as for --section. The text is
// read from the right: the last field is INFOHEX when it is hex digits (or empty) and the one
// before it is a number; otherwise it is AREA. So "C:\fw\app.elf:1" names C:\fw\app.elf.
// Returns the parsed argument, or an error sentence naming what is wrong.
std::variant<ImageArgument, std::string> ParseImageArgument(ImageKind kind, std::string_view text);

// Reads the image and makes its sections: one per run of touching data, in address order;
// with `fill`, the gaps between runs are filled with that byte (one section). Errors name the
// file and, where there is one, the place in it. Builds without libelf (Windows) refuse ELF.
std::variant<std::vector<SectionArgument>, std::string> ImageSections(
    const ImageArgument& image, std::optional<std::uint8_t> fill);

}  // namespace velora::cli
