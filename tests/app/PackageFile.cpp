#include "tests/app/PackageFile.h"

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace velora::apptest {
namespace {

constexpr std::uint32_t PACKAGE_MAGIC = 0xBB7863D1;
constexpr std::uint32_t SECTION_MAGIC = 0xBB7863DD;

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

}  // namespace

std::vector<std::uint8_t> BuildPackage(std::uint32_t productId,
                                       const std::vector<PackageSection>& sections) {
  std::vector<std::uint8_t> out;
  PutU32(out, PACKAGE_MAGIC);
  PutU32(out, productId);
  PutU32(out, 0);
  PutU32(out, static_cast<std::uint32_t>(sections.size()));
  for (const PackageSection& section : sections) {
    PutU32(out, SECTION_MAGIC);
    PutU32(out, section.address);
    PutU32(out, static_cast<std::uint32_t>(section.data.size()));
    PutU32(out, section.areaType);
    out.insert(out.end(), section.info.begin(), section.info.end());
    out.insert(out.end(), section.data.begin(), section.data.end());
  }
  return out;
}

PackageSection PatternSection(std::uint32_t address, std::uint32_t areaType, std::uint32_t length) {
  PackageSection section;
  section.address = address;
  section.areaType = areaType;
  section.data.resize(length);
  for (std::uint32_t i = 0; i < length; ++i) {
    section.data[i] = static_cast<std::uint8_t>((i * 7 + address / 256) & 0xFF);
  }
  for (std::size_t i = 0; i < section.info.size(); ++i) section.info[i] = static_cast<std::uint8_t>(i);
  return section;
}

std::vector<std::uint8_t> DemoPackage(std::uint32_t totalBytes, std::uint32_t productId) {
  const std::uint32_t first = (totalBytes / 4) & ~0xFFFu;
  return BuildPackage(productId, {PatternSection(0x000000, 1, first),
                                  PatternSection(0x100000, 2, totalBytes - first)});
}

TempFolder::TempFolder() {
  wchar_t base[MAX_PATH + 1] = {};
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, base);
  if (length == 0 || length > MAX_PATH) throw std::runtime_error("no temporary folder");
  m_path = std::wstring(base) + L"velora-app-test-" + std::to_wstring(::GetCurrentProcessId()) +
           L"-" + std::to_wstring(::GetTickCount64());
  std::filesystem::create_directories(m_path);
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(m_path, ignored);
}

std::wstring TempFolder::Write(const std::wstring& name, const std::vector<std::uint8_t>& bytes) const {
  const std::wstring path = PathOf(name);
  std::ofstream file(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!file) throw std::runtime_error("cannot write a package file");
  return path;
}

}  // namespace velora::apptest
