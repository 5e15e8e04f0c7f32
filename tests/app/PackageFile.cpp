/*
 * Builds test packages from patterned sections and writes package bytes to scratch folders.
 */
#include "tests/app/PackageFile.h"

namespace velora::apptest {

std::vector<std::uint8_t> DemoPackage(std::uint32_t totalBytes, std::uint32_t productId) {
  // A quarter rounded down to 4 KiB: 100000 gives 25000, then 24576.
  const std::uint32_t first = (totalBytes / 4) & ~0xFFFu;
  return BuildPackage(productId, {PatternSection(0x000000, 1, first),
                                  PatternSection(0x100000, 2, totalBytes - first, 2)});
}

std::wstring WriteFile(const ScratchFolder& folder, const std::wstring& name,
                       const std::vector<std::uint8_t>& bytes) {
  return folder.Write(name, bytes).wstring();
}

}  // namespace velora::apptest
