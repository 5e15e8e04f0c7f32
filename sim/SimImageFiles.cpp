/*
 * Ties the flash contents of areas 1 and 2 to their image files. Load copies a file into flash,
 * MarkChanged notes that the file is out of date and how far it must reach, and Save reads that
 * much back from flash and replaces the file. An area with an empty path is skipped throughout.
 */
#include "sim/SimImageFiles.h"

#include <algorithm>
#include <vector>

#include "sim/SimFiles.h"
#include "sim/SimReport.h"

namespace velora::sim {

SimImageFiles::SimImageFiles(const SimSettings& settings) {
  m_images[0].path = settings.image1;
  m_images[1].path = settings.image2;
}

bool SimImageFiles::Load(std::uint8_t area, SimFlash& flash, std::string& problem) {
  // The index is not checked, so the caller must pass 1 or 2.
  Image& image = m_images[area - 1];
  if (image.path.empty()) return true;
  const ImageRead read = ReadImageFile(image.path, SIM_FLASH_SIZE);
  problem = read.error;
  // A device whose flash would silently not be kept is refused from the start.
  if (problem.empty()) problem = CheckImageWritable(image.path);
  if (!problem.empty()) return false;
  const auto size = static_cast<std::uint32_t>(read.bytes.size());
  flash.Store(area, 0, read.bytes.data(), size);
  image.extent = size;
  image.dirty = false;
  return true;
}

void SimImageFiles::MarkChanged(std::uint8_t area, std::uint32_t address, std::uint32_t length,
                                bool stored) {
  if (area != 1 && area != 2) return;
  Image& image = m_images[area - 1];
  if (image.path.empty() || length == 0 || address >= SIM_FLASH_SIZE) return;
  image.dirty = true;
  // Erased bytes beyond the file's end read as 0xFF anyway: only stored bytes extend it.
  if (stored) {
    // Clipped as SimFlash clips it. Storing 0x100 bytes at 0x1000 needs an extent of 0x1100; a
    // file already longer keeps its length.
    const std::uint32_t end = address + std::min(length, SIM_FLASH_SIZE - address);
    image.extent = std::max(image.extent, end);
  }
}

bool SimImageFiles::Save(const SimFlash& flash) {
  bool saved = true;
  for (std::size_t i = 0; i < m_images.size(); ++i) {
    Image& image = m_images[i];
    if (image.path.empty() || !image.dirty) continue;
    std::vector<std::uint8_t> bytes(image.extent);
    flash.Read(static_cast<std::uint8_t>(i + 1), 0, image.extent, bytes.data());
    const std::string problem = ReplaceFile(image.path, bytes);
    if (problem.empty()) {
      // Cleared only after success, so a failed image is tried again at the next Save; the other
      // image is still written now.
      image.dirty = false;
    } else {
      ReportProblem(problem);
      saved = false;
    }
  }
  return saved;
}

}  // namespace velora::sim
