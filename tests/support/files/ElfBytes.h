// Small ELF executables made in memory, for the readers of program images: an ELF header, the
// program headers right after it, then each segment's file bytes; no section headers.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace velora::test {

constexpr std::uint32_t ELF_PT_LOAD = 1;
constexpr std::uint32_t ELF_PT_NOTE = 4;

struct ElfSegment {
  std::uint64_t paddr = 0;
  std::vector<std::uint8_t> data;  // the segment's file bytes
  std::uint64_t vaddr = 0;
  std::uint32_t type = ELF_PT_LOAD;
  std::uint64_t extraMemory = 0;          // memory beyond the file bytes (zero-initialised data)
  std::optional<std::uint64_t> offset;    // a file offset other than where the data is put
  std::optional<std::uint64_t> fileSize;  // a p_filesz other than the data's size
};

struct ElfLayout {
  bool is64 = false;
  bool bigEndian = false;
  std::uint16_t machine = 40;  // EM_ARM
};

std::vector<std::uint8_t> MakeElf(const std::vector<ElfSegment>& segments, ElfLayout layout = {});

}  // namespace velora::test
