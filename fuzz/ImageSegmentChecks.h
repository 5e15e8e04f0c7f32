// What the fuzz targets of the program-image readers require of every image read: the joined
// sections of `velora pack --elf/--hex` keep every byte of the pieces at its address, in
// address order, apart, within 32-bit addresses.
#pragma once

#include <vector>

#include "cli/pack/images/ImageSegments.h"

namespace velora::fuzz {

// Joins `pieces` without and with a fill byte and checks both results against the pieces.
void RequireSoundJoins(const std::vector<cli::ImageSegment>& pieces);

}  // namespace velora::fuzz
