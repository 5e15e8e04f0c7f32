// Firmware package files written by the tests: 16-byte header (magic 0xBB7863D1, product,
// 0, section count), then per section a 32-byte header (magic 0xBB7863DD, address, length,
// area type, 16 bytes of section information) followed by its data. Little-endian.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace velora::apptest {

inline constexpr std::uint32_t DEMO_PRODUCT = 0xAABB0011;

struct PackageSection {
  std::uint32_t address = 0;
  std::uint32_t areaType = 1;
  std::vector<std::uint8_t> data;
  std::array<std::uint8_t, 16> info{};
};

std::vector<std::uint8_t> BuildPackage(std::uint32_t productId,
                                       const std::vector<PackageSection>& sections);

// A section of `length` bytes of a repeating pattern.
PackageSection PatternSection(std::uint32_t address, std::uint32_t areaType, std::uint32_t length);

// A package for the demo's simulated device: one section in area 1 and one in area 2,
// `totalBytes` in all.
std::vector<std::uint8_t> DemoPackage(std::uint32_t totalBytes,
                                      std::uint32_t productId = DEMO_PRODUCT);

// A folder of its own below the temporary folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::wstring& Path() const { return m_path; }
  // Writes `bytes` to `name` in the folder and returns the file's full path.
  std::wstring Write(const std::wstring& name, const std::vector<std::uint8_t>& bytes) const;
  // The full path of `name` in the folder, without creating anything.
  std::wstring PathOf(const std::wstring& name) const { return m_path + L"\\" + name; }

 private:
  std::wstring m_path;
};

}  // namespace velora::apptest
