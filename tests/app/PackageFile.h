// Packages for the Windows program's tests, built with the shared package builder, and the
// files they are written to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/files/PackageBuilder.h"
#include "tests/support/files/ScratchFolder.h"

namespace velora::apptest {

using test::BuildPackage;
using test::PackageSection;
using test::PatternSection;
using test::ScratchFolder;

inline constexpr std::uint32_t DEMO_PRODUCT = test::SIM_DEFAULT_PRODUCT;

// A package for the demo's simulated device: one section in area 1 and one in area 2,
// `totalBytes` in all.
std::vector<std::uint8_t> DemoPackage(std::uint32_t totalBytes,
                                      std::uint32_t productId = DEMO_PRODUCT);

// Writes `bytes` to `name` in `folder`; the full path as the program's dialogs take it.
std::wstring WriteFile(const ScratchFolder& folder, const std::wstring& name,
                       const std::vector<std::uint8_t>& bytes);

}  // namespace velora::apptest
