// Sparse NOR-like flash: 256 area types of 16 MiB each (24-bit addresses), held as 4 KiB
// pages that exist only once something other than 0xFF was stored in them.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>

namespace velora::sim {

inline constexpr std::uint32_t SIM_FLASH_SIZE = 1u << 24;  // bytes per area type
inline constexpr std::uint32_t SIM_FLASH_PAGE = 4096;

class SimFlash {
 public:
  // Copies `length` bytes at `address` into `out`; bytes never stored and bytes beyond the
  // 24-bit range read as 0xFF.
  void Read(std::uint8_t area, std::uint32_t address, std::uint32_t length,
            std::uint8_t* out) const;

  // Stores bytes as they are (image loading, direct writes); bytes beyond the range are dropped.
  void Store(std::uint8_t area, std::uint32_t address, const std::uint8_t* bytes,
             std::uint32_t length);

  // Programs like NOR flash: each byte becomes old AND new. Returns false when any target
  // byte was not erased (not 0xFF) before.
  bool Program(std::uint8_t area, std::uint32_t address, const std::uint8_t* bytes,
               std::uint32_t length);

  // Sets the range to 0xFF; pages that become wholly erased are released.
  void Erase(std::uint8_t area, std::uint32_t address, std::uint32_t length);

  std::size_t StoredPages() const { return m_pages.size(); }

 private:
  using Page = std::array<std::uint8_t, SIM_FLASH_PAGE>;

  static std::uint32_t Key(std::uint8_t area, std::uint32_t address) {
    return (static_cast<std::uint32_t>(area) << 12) | (address / SIM_FLASH_PAGE);
  }
  const Page* Find(std::uint8_t area, std::uint32_t address) const;
  Page& Materialise(std::uint8_t area, std::uint32_t address);
  // Where `count` bytes of `piece` go in the page of `address`, created when needed; null when
  // the bytes are all erased and the page does not exist, as erased flash needs no page.
  std::uint8_t* CellsFor(std::uint8_t area, std::uint32_t address, std::uint32_t inPage,
                         const std::uint8_t* piece, std::uint32_t count);

  std::map<std::uint32_t, std::unique_ptr<Page>> m_pages;
};

}  // namespace velora::sim
