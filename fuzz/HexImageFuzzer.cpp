// Fuzzes the Intel HEX reader of `velora pack --hex`: any text is read or refused with a line
// number, never more data than the text spells, and whatever it reads joins into sections that
// keep every byte at its address (fuzz/ImageSegmentChecks.h). A text read again gives the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cli/pack/images/HexImage.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/ImageSegmentChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using velora::fuzz::Require;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto read = velora::cli::ReadHexImage(text);
  if (const auto* error = std::get_if<std::string>(&read)) {
    Require(error->rfind("line ", 0) == 0 || error->rfind("the file ends", 0) == 0,
            "a refusal that names no line: " + *error);
    return 0;
  }
  const auto& pieces = std::get<std::vector<velora::cli::ImageSegment>>(read);
  std::size_t bytes = 0;
  for (const auto& piece : pieces) bytes += piece.data.size();
  Require(bytes <= size / 2, "more data bytes than the text has hex digit pairs");
  const auto again = velora::cli::ReadHexImage(text);
  const auto& second = std::get<std::vector<velora::cli::ImageSegment>>(again);
  Require(second.size() == pieces.size(), "a second read differs");
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    Require(second[i].address == pieces[i].address && second[i].data == pieces[i].data,
            "a second read differs");
  }
  velora::fuzz::RequireSoundJoins(pieces);
  return 0;
}
