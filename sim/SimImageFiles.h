// Persistence of a simulated device's flash: the image1=/image2= files of areas 1 and 2,
// loaded when the device is made and saved (whole, through a temporary file) when an
// interface closes or the device is forgotten. No lock of its own; the device calls it under
// its lock.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "sim/SimFlash.h"
#include "sim/SimSettings.h"

namespace velora::sim {

class SimImageFiles {
 public:
  explicit SimImageFiles(const SimSettings& settings);

  // Loads the image of `area` (1 or 2) into `flash`. False, with `problem` naming the file and
  // the reason, when it cannot be read, is larger than an area, or could never be saved.
  bool Load(std::uint8_t area, SimFlash& flash, std::string& problem);

  // Follows a change of flash; only bytes that were stored extend a file.
  void MarkChanged(std::uint8_t area, std::uint32_t address, std::uint32_t length, bool stored);

  // Writes every changed image; false when one could not be written (reported on stderr).
  bool Save(const SimFlash& flash);

 private:
  struct Image {
    std::wstring path;
    std::uint32_t extent = 0;  // bytes the file must hold to keep everything stored
    bool dirty = false;
  };
  std::array<Image, 2> m_images;  // areas 1 and 2
};

}  // namespace velora::sim
