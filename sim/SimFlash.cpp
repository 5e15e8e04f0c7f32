/*
 * Holds the simulated flash as a sparse map of pages in which a missing page stands for 4096 bytes
 * of 0xFF. Reads and changes first clip their range to the area, then cut it at page borders, so
 * that each callback touches a single page. Read and Erase look pages up without creating them,
 * while Store and Program create one only for a piece with some byte other than 0xFF. The map has
 * no lock here, so callers must not let a change overlap another call.
 */
#include "sim/SimFlash.h"

#include <algorithm>
#include <cstring>

namespace velora::sim {
namespace {

// Length of the part of [address, address + length) that lies inside the 24-bit range.
std::uint32_t InRange(std::uint32_t address, std::uint32_t length) {
  // Returning early keeps the subtraction below from wrapping around. Comparing lengths, not end
  // addresses, also avoids an overflowing sum: address 0xFFFFF0 with length 0x20 gives 0x10.
  if (address >= SIM_FLASH_SIZE) return 0;
  return std::min(length, SIM_FLASH_SIZE - address);
}

// Calls visit(address, offsetInPage, count, offsetInInput) for each page-sized piece.
template <typename Visit>
void ForEachPiece(std::uint32_t address, std::uint32_t length, Visit visit) {
  std::uint32_t done = 0;
  while (done < length) {
    const std::uint32_t at = address + done;
    const std::uint32_t inPage = at % SIM_FLASH_PAGE;
    // At least 1, because inPage is below the page size, so the loop ends. Address 4090 with
    // length 10 gives 6 bytes at offset 4090 of the first page, then 4 bytes at offset 0 of the
    // next.
    const std::uint32_t count = std::min(length - done, SIM_FLASH_PAGE - inPage);
    visit(at, inPage, count, done);
    done += count;
  }
}

}  // namespace

const SimFlash::Page* SimFlash::Find(std::uint8_t area, std::uint32_t address) const {
  const auto it = m_pages.find(Key(area, address));
  return it == m_pages.end() ? nullptr : it->second.get();
}

SimFlash::Page& SimFlash::Materialise(std::uint8_t area, std::uint32_t address) {
  // Indexing inserts a null pointer for a new key, which is how a new page is recognised.
  // make_unique zeroes the array, so it must be filled with 0xFF to read as erased.
  std::unique_ptr<Page>& page = m_pages[Key(area, address)];
  if (!page) {
    page = std::make_unique<Page>();
    page->fill(0xFF);
  }
  return *page;
}

std::uint8_t* SimFlash::CellsFor(std::uint8_t area, std::uint32_t address, std::uint32_t inPage,
                                 const std::uint8_t* piece, std::uint32_t count) {
  const bool allErased =
      std::all_of(piece, piece + count, [](std::uint8_t b) { return b == 0xFF; });
  // With an existing page even an all-0xFF piece goes on, since Store must overwrite older bytes
  // there.
  if (allErased && Find(area, address) == nullptr) return nullptr;
  return Materialise(area, address).data() + inPage;
}

void SimFlash::Read(std::uint8_t area, std::uint32_t address, std::uint32_t length,
                    std::uint8_t* out) const {
  if (length == 0) return;  // `out` may then be null (an empty buffer)
  // Filling everything first covers both missing pages and the part cut off by InRange.
  std::memset(out, 0xFF, length);
  ForEachPiece(
      address, InRange(address, length),
      [&](std::uint32_t at, std::uint32_t inPage, std::uint32_t count, std::uint32_t offset) {
        if (const Page* page = Find(area, at)) {
          std::memcpy(out + offset, page->data() + inPage, count);
        }
      });
}

void SimFlash::Store(std::uint8_t area, std::uint32_t address, const std::uint8_t* bytes,
                     std::uint32_t length) {
  ForEachPiece(
      address, InRange(address, length),
      [&](std::uint32_t at, std::uint32_t inPage, std::uint32_t count, std::uint32_t offset) {
        const std::uint8_t* piece = bytes + offset;
        if (std::uint8_t* cell = CellsFor(area, at, inPage, piece, count)) {
          std::memcpy(cell, piece, count);
        }
      });
}

bool SimFlash::Program(std::uint8_t area, std::uint32_t address, const std::uint8_t* bytes,
                       std::uint32_t length) {
  bool wasErased = true;
  ForEachPiece(
      address, InRange(address, length),
      [&](std::uint32_t at, std::uint32_t inPage, std::uint32_t count, std::uint32_t offset) {
        const std::uint8_t* piece = bytes + offset;
        std::uint8_t* cell = CellsFor(area, at, inPage, piece, count);
        // Null means erased cells and a piece of 0xFF only: nothing would change, and wasErased
        // stays right.
        if (cell == nullptr) return;
        for (std::uint32_t i = 0; i < count; ++i) {
          // Must look at the old value before the AND. Old 0xF0 with new 0x3C leaves 0x30 and
          // makes the result false, yet programming continues.
          if (cell[i] != 0xFF) wasErased = false;
          cell[i] &= piece[i];
        }
      });
  return wasErased;
}

void SimFlash::Erase(std::uint8_t area, std::uint32_t address, std::uint32_t length) {
  ForEachPiece(
      address, InRange(address, length),
      [&](std::uint32_t at, std::uint32_t inPage, std::uint32_t count, std::uint32_t) {
        const auto it = m_pages.find(Key(area, at));
        if (it == m_pages.end()) return;
        Page& page = *it->second;
        std::memset(page.data() + inPage, 0xFF, count);
        // The whole page is checked, as bytes outside this piece may still hold data. Erasing the
        // entry frees the page, so `page` must not be used afterwards.
        if (std::all_of(page.begin(), page.end(), [](std::uint8_t b) { return b == 0xFF; })) {
          m_pages.erase(it);
        }
      });
}

}  // namespace velora::sim
