// Intel HEX files: `velora pack --hex`.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/pack/images/ImageSegments.h"

namespace velora::cli {

// The data of an Intel HEX text, one segment per data record ("line N"), in file order; join
// them with JoinSegments. Reads the records 00 (data), 01 (end of file: what follows is not
// read), 02 (extended segment address: data offsets wrap within the 64 KiB segment), 04
// (extended linear address) and 05 (start address: ignored, the device starts its firmware
// itself), and 03, the start address in segment form, ignored as 05 is (objcopy writes it for
// images below 1 MiB). Lines end in LF or CR LF; empty lines are skipped. Refuses other record
// types, a
// wrong checksum, a record whose length does not match its line, and a text without an
// end-of-file record; the error names the line.
std::variant<std::vector<ImageSegment>, std::string> ReadHexImage(std::string_view text);

}  // namespace velora::cli
