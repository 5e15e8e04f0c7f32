// Shared pieces of the engine tests: packages written to temporary files, a recorder of a
// run's events, and a fixture that gives every test fresh simulated devices, counted sleeps
// and the diagnostic lines.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/package/PackageFormat.h"
#include "sim/Simulator.h"
#include "velora/upgrade.h"

namespace velora::test {

struct SectionLayout {
  std::uint32_t address = 0;
  std::uint32_t areaType = 1;
  std::vector<std::uint8_t> data;
  std::optional<std::uint32_t> length;  // what the header claims; data.size() when unset
  std::uint32_t magic = SECTION_MAGIC;
  std::uint8_t info[SECTION_INFO_SIZE] = {};
};

struct PackageLayout {
  std::uint32_t magic = PACKAGE_MAGIC;
  std::uint32_t productId = 0xAABB0011;
  std::optional<std::uint32_t> sectionCount;  // sections.size() when unset
  std::vector<SectionLayout> sections;
  std::vector<std::uint8_t> trailer;  // bytes after the last section
};

std::vector<std::uint8_t> PackageBytes(const PackageLayout& layout);
// `count` bytes of a pattern that differs from block to block and from erased flash.
std::vector<std::uint8_t> Pattern(std::size_t count, std::uint8_t seed = 1);
SectionLayout Section(std::uint32_t address, std::uint32_t areaType, std::size_t size,
                    std::uint8_t seed = 1);

// A file in a directory of its own that is removed with the object.
class TempFile {
 public:
  explicit TempFile(const std::vector<std::uint8_t>& bytes, const std::string& name = "package.bin");
  ~TempFile();
  std::wstring Path() const { return m_path.wstring(); }
  const std::filesystem::path& FsPath() const { return m_path; }
  static std::filesystem::path NewDirectory();

 private:
  std::filesystem::path m_dir;
  std::filesystem::path m_path;
};

// True while this process holds `path` open.
bool IsFileOpenInProcess(const std::filesystem::path& path);

// Collects the events of one run. What the final event saw of the device registry and the
// package file is recorded at the moment it arrives.
class EventRecorder {
 public:
  static void VELORA_CALLBACK Callback(void* user, UpgradeMsgType type, std::int32_t value);

  // Waits for the final event; false after `seconds` without one.
  bool WaitForFinal(int seconds = 60);

  std::vector<std::int32_t> Progress() const;
  std::optional<UpgradeMsgType> Final() const;
  int FinalCount() const;
  bool EventAfterFinal() const;
  std::size_t RegistryCountAtFinal() const;
  bool FileOpenAtFinal() const;
  int SimInterfacesAtFinal() const;

  // Optional: the package file and the simulated device to look at when the final event
  // arrives, and an action run inside the final event (after the snapshot).
  std::filesystem::path watchedFile;
  std::shared_ptr<sim::SimDevice> watchedDevice;
  std::function<void()> onFinal;
  // Optional: runs inside every progress event, with the value.
  std::function<void(std::int32_t)> onProgress;

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_done;
  std::vector<std::int32_t> m_progress;
  std::optional<UpgradeMsgType> m_final;
  int m_finalCount = 0;
  bool m_eventAfterFinal = false;
  std::size_t m_registryAtFinal = 0;
  bool m_fileOpenAtFinal = false;
  int m_simInterfacesAtFinal = 0;
};

// Fresh simulated devices per test, sleeps counted instead of waited, diagnostics captured.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::vector<std::wstring> DiagnosticLines() const;
  int SleepCount() const { return m_sleeps.load(); }

  // Runs `package` against the device at `devicePath` through the exported interface and
  // waits for the final event. The recorder watches the file and the device.
  void RunUpgrade(const std::wstring& devicePath, const PackageLayout& package,
                  EventRecorder& recorder);
  void RunUpgrade(const std::wstring& devicePath, const std::wstring& filePath,
                  EventRecorder& recorder);

  // The control requests of one bRequest in the device's log.
  static std::vector<sim::ControlRecord> Requests(const sim::SimDevice& device,
                                                  std::uint8_t request);

 private:
  mutable std::mutex m_linesMutex;
  std::vector<std::wstring> m_lines;
  std::atomic<int> m_sleeps{0};
};

// The log's sequence of bRequest values.
std::vector<int> RequestCodes(const std::vector<sim::ControlRecord>& log);

}  // namespace velora::test
