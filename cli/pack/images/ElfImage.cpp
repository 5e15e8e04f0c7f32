/*
 * Picks the flash bytes out of an ELF image held in memory. ReadElfImage checks the magic, lets
 * libelf decode the headers, and copies each chosen segment from the caller's buffer once its file
 * range and address range have been checked. The returned segments own their bytes, so neither the
 * buffer nor the libelf handle has to outlive the call.
 */
#include "cli/pack/images/ElfImage.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>

#include <gelf.h>
#include <libelf.h>

namespace velora::cli {
namespace {

struct ElfCloser {
  void operator()(Elf* elf) const { elf_end(elf); }
};
using ElfPtr = std::unique_ptr<Elf, ElfCloser>;

// The argument -1 asks for the latest error, so call this right after the call that failed.
std::string LibelfError() {
  const char* text = elf_errmsg(-1);
  return text ? text : "unknown libelf error";
}

std::string Hex64(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%" PRIX64, value);
  return text;
}

}  // namespace

std::variant<std::vector<ImageSegment>, std::string> ReadElfImage(const std::uint8_t* bytes,
                                                                  std::size_t size) {
  if (size < SELFMAG || std::memcmp(bytes, ELFMAG, SELFMAG) != 0) {
    return std::string("not an ELF file");
  }
  // libelf requires this call before it will open anything.
  if (elf_version(EV_CURRENT) == EV_NONE) return "libelf is out of date: " + LibelfError();
  // libelf reads the image in place and writes nothing to it (ELF_C_READ_MMAP is not used).
  ElfPtr elf(elf_memory(const_cast<char*>(reinterpret_cast<const char*>(bytes)), size));
  if (!elf) return "not readable as ELF: " + LibelfError();
  if (elf_kind(elf.get()) != ELF_K_ELF) return std::string("not an ELF file");
  if (gelf_getclass(elf.get()) == ELFCLASSNONE) return "not an ELF file: " + LibelfError();

  std::size_t count = 0;
  GElf_Ehdr header;
  if (!gelf_getehdr(elf.get(), &header) || elf_getphdrnum(elf.get(), &count) != 0) {
    return "cannot read the program headers: " + LibelfError();
  }
  // libelf counts only the program headers that lie within the file: a table cut off by the end
  // of the file would read as one of fewer (or no) segments.
  if (header.e_phnum != PN_XNUM && count < header.e_phnum) {
    return "the " + std::to_string(header.e_phnum) + " program headers at file offset " +
           std::to_string(header.e_phoff) + " lie outside the file (" + std::to_string(size) +
           " bytes)";
  }
  std::vector<ImageSegment> segments;
  for (std::size_t i = 0; i < count; ++i) {
    GElf_Phdr segment;
    if (!gelf_getphdr(elf.get(), static_cast<int>(i), &segment)) {
      return "cannot read program header " + std::to_string(i) + ": " + LibelfError();
    }
    if (segment.p_type != PT_LOAD || segment.p_filesz == 0) continue;
    const std::string origin = "segment " + std::to_string(i);
    // Written as a subtraction because offset plus size could wrap in 64 bits. In a file of 1000
    // bytes, a segment at offset 900 may have at most 100.
    if (segment.p_offset > size || segment.p_filesz > size - segment.p_offset) {
      return origin + ": its " + std::to_string(segment.p_filesz) + " bytes at file offset " +
             std::to_string(segment.p_offset) + " lie outside the file (" + std::to_string(size) +
             " bytes)";
    }
    // The first test keeps the subtraction from wrapping. At 0xFFFFFF00, 0x100 bytes still fit and
    // 0x101 do not.
    if (segment.p_paddr > 0xFFFFFFFFu || segment.p_filesz > 0x100000000u - segment.p_paddr) {
      return origin + ": physical address " + Hex64(segment.p_paddr) + " and its " +
             std::to_string(segment.p_filesz) + " bytes do not fit 32-bit addresses";
    }
    const std::uint8_t* data = bytes + segment.p_offset;
    segments.push_back(
        {static_cast<std::uint32_t>(segment.p_paddr), {data, data + segment.p_filesz}, origin});
  }
  return segments;
}

}  // namespace velora::cli
