// The one walk of a package: upgrade_CheckFile, the run's check before it opens the device and
// the command line's report all read a package through it, so they cannot disagree.
//
// The walk streams: it reads the 16-byte package header and each 32-byte section header and
// seeks over the section data, so packages of any size cost the same memory. How much of a
// section's data is present comes from the package's size.
#pragma once

#include <cstddef>

#include "engine/package/PackageReport.h"
#include "engine/package/PackageSource.h"

namespace velora {

class PackageDigest;

struct WalkOptions {
  // How many sections the report lists; the rest are walked all the same.
  std::size_t listLimit = MAX_LISTED_SECTIONS;
  // When set, receives every section header and the data of every written section, read
  // instead of seeked over: the run compares it with what its section loop sends.
  PackageDigest* digest = nullptr;
};

// From the start of `source`: reads the package header and checks its magic, then reads
// sectionCount section headers, each with the section magic, seeking over every section's
// data (a seek past the end is not an error). The report says where the first short read or
// wrong magic is; the run's refusals and the warnings are worked out as it goes.
PackageReport WalkPackage(PackageSource& source, const WalkOptions& options = {});

// Opens the file at `path` for binary reading, walks it and closes it. A file that cannot be
// opened or sized gives WalkFailure::CannotOpen, anything but a regular file
// WalkFailure::NotRegularFile (it is never read).
PackageReport WalkPackageFile(const wchar_t* path, const WalkOptions& options = {});

}  // namespace velora
