// What the device does with a section, and which sections a run refuses to flash although the
// package's structure holds. One place for the rules, read by the walk and by the run.
#pragma once

#include <cstdint>

#include "engine/package/PackageFormat.h"

namespace velora {

// The device receives address bits 0-23 only: no section can reach past this window.
inline constexpr std::uint64_t DEVICE_ADDRESS_WINDOW = 0x01000000;
inline constexpr std::uint32_t DEVICE_ADDRESS_MASK = 0x00FFFFFF;
// Only the low 8 bits of the area type reach the device.
inline constexpr std::uint32_t DEVICE_AREA_MASK = 0xFF;
// On Linux the USB stack takes address bits 0-7 (sent in wIndex) as an interface number.
inline constexpr std::uint32_t LINUX_USB_ALIGNMENT = 256;

// Why a structurally valid package must still not be flashed: the run would erase flash and
// then be unable to write it, or would write over the bottom of the area.
enum class RunRefusal {
  None,
  DataCutShort,         // a written section's data ends before its length (file cut short)
  BeyondAddressWindow,  // a section's range runs past the 24-bit device address window
  AreaTypeHighBits,     // above 255, received as area 1 or 2: erased there, never written
};

// A section whose data the run writes (area types 1 and 2 exactly); others are erased and
// skipped.
inline bool IsWrittenArea(std::uint32_t areaType) {
  return areaType == 1 || areaType == 2;
}

// An area type above 255 whose low byte is 1 or 2: the device erases the range in area 1 or 2,
// but the run writes only area types 1 and 2 exactly, so the range would be left erased.
inline bool HasAreaTypeHighBits(std::uint32_t areaType) {
  return areaType > DEVICE_AREA_MASK && IsWrittenArea(areaType & DEVICE_AREA_MASK);
}

// A non-empty range that crosses the top of the device's 24-bit address window would continue
// at address 0, usually the boot code. Bits 24-31 alone are harmless: they are not sent.
inline bool RunsPastAddressWindow(const SectionHeader& section) {
  return section.length != 0 &&
         (section.address & DEVICE_ADDRESS_MASK) + std::uint64_t{section.length} >
             DEVICE_ADDRESS_WINDOW;
}

// The run's refusals, in the order SectionRefusal looks for them.
inline constexpr RunRefusal RUN_REFUSALS[] = {
    RunRefusal::BeyondAddressWindow, RunRefusal::AreaTypeHighBits, RunRefusal::DataCutShort};

// Whether the run refuses a package for this section for the reason `kind`. `dataPresent` is how
// many of its data bytes the file holds. An empty section is never refused: nothing is erased
// or written for it.
inline bool SectionHasRefusal(const SectionHeader& section, std::uint64_t dataPresent,
                              RunRefusal kind) {
  if (section.length == 0) return false;
  switch (kind) {
    case RunRefusal::None: return false;
    case RunRefusal::BeyondAddressWindow: return RunsPastAddressWindow(section);
    case RunRefusal::AreaTypeHighBits: return HasAreaTypeHighBits(section.areaType);
    case RunRefusal::DataCutShort:
      return IsWrittenArea(section.areaType) && dataPresent < section.length;
  }
  return false;
}

// The run's refusal for one section header, None when it may be flashed; the first of
// RUN_REFUSALS that applies when several do.
inline RunRefusal SectionRefusal(const SectionHeader& section, std::uint64_t dataPresent) {
  for (const RunRefusal kind : RUN_REFUSALS) {
    if (SectionHasRefusal(section, dataPresent, kind)) return kind;
  }
  return RunRefusal::None;
}

}  // namespace velora
