#include "EngineTestSupport.h"

#include <chrono>
#include <fstream>
#include <random>

#include "device/DeviceTransport.h"
#include "engine/host/Diagnostics.h"
#include "engine/host/Threads.h"

namespace velora::test {

std::vector<std::uint8_t> PackageBytes(const PackageLayout& layout) {
  std::vector<std::uint8_t> bytes;
  PackageHeader header{};
  header.magic = layout.magic;
  header.productId = layout.productId;
  header.reserved = 0x5A5A5A5A;
  header.sectionCount = layout.sectionCount.value_or(static_cast<std::uint32_t>(layout.sections.size()));
  std::uint8_t headerBytes[PACKAGE_HEADER_SIZE];
  EncodePackageHeader(header, headerBytes);
  bytes.insert(bytes.end(), std::begin(headerBytes), std::end(headerBytes));

  for (const SectionLayout& section : layout.sections) {
    SectionHeader sectionHeader{};
    sectionHeader.magic = section.magic;
    sectionHeader.address = section.address;
    sectionHeader.length = section.length.value_or(static_cast<std::uint32_t>(section.data.size()));
    sectionHeader.areaType = section.areaType;
    std::copy(std::begin(section.info), std::end(section.info), sectionHeader.sectionInfo);
    std::uint8_t sectionBytes[SECTION_HEADER_SIZE];
    EncodeSectionHeader(sectionHeader, sectionBytes);
    bytes.insert(bytes.end(), std::begin(sectionBytes), std::end(sectionBytes));
    bytes.insert(bytes.end(), section.data.begin(), section.data.end());
  }
  bytes.insert(bytes.end(), layout.trailer.begin(), layout.trailer.end());
  return bytes;
}

std::vector<std::uint8_t> Pattern(std::size_t count, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(count);
  for (std::size_t i = 0; i < count; ++i) {
    bytes[i] = static_cast<std::uint8_t>((i * 7 + (i >> 12) * 13 + seed) % 251);
  }
  return bytes;
}

SectionLayout Section(std::uint32_t address, std::uint32_t areaType, std::size_t size,
                    std::uint8_t seed) {
  SectionLayout section;
  section.address = address;
  section.areaType = areaType;
  section.data = Pattern(size, seed);
  for (std::size_t i = 0; i < SECTION_INFO_SIZE; ++i) {
    section.info[i] = static_cast<std::uint8_t>(0xA0 + i + seed);
  }
  return section;
}

std::filesystem::path TempFile::NewDirectory() {
  static std::mt19937_64 random{std::random_device{}()};
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::filesystem::path dir;
  do {
    dir = std::filesystem::temp_directory_path() / ("velora-engine-" + std::to_string(random()));
  } while (!std::filesystem::create_directory(dir));
  return dir;
}

TempFile::TempFile(const std::vector<std::uint8_t>& bytes, const std::string& name)
    : m_dir(NewDirectory()), m_path(m_dir / name) {
  std::ofstream out(m_path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TempFile::~TempFile() {
  std::error_code ignored;
  std::filesystem::remove_all(m_dir, ignored);
}

bool IsFileOpenInProcess(const std::filesystem::path& path) {
#if defined(_WIN32)
  // A file the C runtime holds open cannot be renamed: it is opened without delete sharing.
  std::filesystem::path moved = path;
  moved += ".moved";
  std::error_code error;
  std::filesystem::rename(path, moved, error);
  if (error) return true;
  std::filesystem::rename(moved, path, error);
  return false;
#else
  std::error_code error;
  const std::filesystem::path target = std::filesystem::canonical(path, error);
  if (error) return false;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    std::error_code linkError;
    const std::filesystem::path link = std::filesystem::read_symlink(entry.path(), linkError);
    if (!linkError && link == target) return true;
  }
  return false;
#endif
}

void VELORA_CALLBACK EventRecorder::Callback(void* user, UpgradeMsgType type, std::int32_t value) {
  auto* self = static_cast<EventRecorder*>(user);
  std::unique_lock lock(self->m_mutex);
  if (self->m_final) {
    self->m_eventAfterFinal = true;
    return;
  }
  if (type == UPGRADE_MSG_PROGRESS) {
    self->m_progress.push_back(value);
    if (self->onProgress) self->onProgress(value);
    return;
  }
  EXPECT_EQ(value, 0) << "final events carry 0";
  self->m_registryAtFinal = DeviceRegistryCount();
  if (!self->watchedFile.empty()) self->m_fileOpenAtFinal = IsFileOpenInProcess(self->watchedFile);
  if (self->watchedDevice) self->m_simInterfacesAtFinal = self->watchedDevice->OpenInterfaces();
  ++self->m_finalCount;
  if (self->onFinal) self->onFinal();
  self->m_final = type;
  self->m_done.notify_all();
}

bool EventRecorder::WaitForFinal(int seconds) {
  std::unique_lock lock(m_mutex);
  return m_done.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_final.has_value(); });
}

std::vector<std::int32_t> EventRecorder::Progress() const {
  std::lock_guard lock(m_mutex);
  return m_progress;
}

std::optional<UpgradeMsgType> EventRecorder::Final() const {
  std::lock_guard lock(m_mutex);
  return m_final;
}

int EventRecorder::FinalCount() const {
  std::lock_guard lock(m_mutex);
  return m_finalCount;
}

bool EventRecorder::EventAfterFinal() const {
  std::lock_guard lock(m_mutex);
  return m_eventAfterFinal;
}

std::size_t EventRecorder::RegistryCountAtFinal() const {
  std::lock_guard lock(m_mutex);
  return m_registryAtFinal;
}

bool EventRecorder::FileOpenAtFinal() const {
  std::lock_guard lock(m_mutex);
  return m_fileOpenAtFinal;
}

int EventRecorder::SimInterfacesAtFinal() const {
  std::lock_guard lock(m_mutex);
  return m_simInterfacesAtFinal;
}

void EngineTest::SetUp() {
  sim::ForgetAllDevices();
  host::SetSleepReplacement([this](std::uint32_t ms) {
    EXPECT_EQ(ms, 10u);
    ++m_sleeps;
  });
  host::SetDiagnosticSink([this](const wchar_t* line) {
    std::lock_guard lock(m_linesMutex);
    m_lines.emplace_back(line);
  });
}

void EngineTest::TearDown() {
  host::SetDiagnosticSink({});
  host::SetSleepReplacement({});
  EXPECT_EQ(DeviceRegistryCount(), 0u) << "a device was left open";
  sim::ForgetAllDevices();
}

std::vector<std::wstring> EngineTest::DiagnosticLines() const {
  std::lock_guard lock(m_linesMutex);
  return m_lines;
}

void EngineTest::RunUpgrade(const std::wstring& devicePath, const PackageLayout& package,
                            EventRecorder& recorder) {
  TempFile file(PackageBytes(package));
  RunUpgrade(devicePath, file.Path(), recorder);
}

void EngineTest::RunUpgrade(const std::wstring& devicePath, const std::wstring& filePath,
                            EventRecorder& recorder) {
  recorder.watchedFile = filePath;
  if (!recorder.watchedDevice && devicePath.rfind(L"sim:", 0) == 0) {
    recorder.watchedDevice = sim::FindDevice(devicePath);
  }
  void* ctx = upgrade_OpenDevice(devicePath.c_str(), filePath.c_str(), &EventRecorder::Callback,
                                 &recorder);
  ASSERT_NE(ctx, nullptr);
  ASSERT_EQ(upgrade_Start(ctx), 0);
  ASSERT_TRUE(recorder.WaitForFinal()) << "the run sent no final event";
  upgrade_CloseDevice(ctx);
}

std::vector<sim::ControlRecord> EngineTest::Requests(const sim::SimDevice& device,
                                                     std::uint8_t request) {
  std::vector<sim::ControlRecord> matching;
  for (sim::ControlRecord& record : device.Log()) {
    if (record.request == request) matching.push_back(std::move(record));
  }
  return matching;
}

std::vector<int> RequestCodes(const std::vector<sim::ControlRecord>& log) {
  std::vector<int> codes;
  for (const sim::ControlRecord& record : log) codes.push_back(record.request);
  return codes;
}

}  // namespace velora::test
