/*
 * Gives each engine test fresh simulated devices, sleeps that are counted instead of waited for,
 * and a record of the diagnostic lines. RunUpgrade takes a package or a file through the exported
 * interface: open, start, wait for the final event, close. The run reports to the recorder through
 * a pointer, so the recorder must outlive it. Lines can arrive while a test reads them, so m_lines
 * is touched only under its mutex.
 */
#include "EngineTestSupport.h"

#include "device/DeviceTransport.h"
#include "engine/host/Diagnostics.h"
#include "engine/host/Threads.h"

namespace velora::test {

RunEvents::~RunEvents() {
  for (const RunEvent& event : Events()) {
    if (IsFinalEvent(event.type)) {
      EXPECT_EQ(event.value, 0) << "final events carry 0";
    }
  }
}

void EngineTest::SetUp() {
  sim::ForgetAllDevices();
  // Both hooks capture the fixture, so TearDown has to remove them before it is destroyed.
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
  // The copy is made under the lock, so a caller can search it while a run adds more lines.
  return m_lines;
}

void EngineTest::RunUpgrade(const std::wstring& devicePath, const PackageLayout& package,
                            EventRecorder& recorder) {
  // Being a local, the file object lasts until the other overload returns, normally after the
  // final event.
  const ScratchFile file(EncodePackage(package));
  RunUpgrade(devicePath, file.WidePath(), recorder);
}

void EngineTest::RunUpgrade(const std::wstring& devicePath, const std::wstring& filePath,
                            EventRecorder& recorder) {
  // The recorder is set up before the start so that it misses no event. A path such as "usb:1-2:0"
  // has no simulated device and passes null.
  recorder.Watch(filePath,
                 devicePath.rfind(L"sim:", 0) == 0 ? sim::FindDevice(devicePath) : nullptr);
  void* ctx =
      upgrade_OpenDevice(devicePath.c_str(), filePath.c_str(), &EventRecorder::OnEvent, &recorder);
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

// Keeps order and repeats, so a test can compare the whole sequence of requests.
std::vector<int> RequestCodes(const std::vector<sim::ControlRecord>& log) {
  std::vector<int> codes;
  for (const sim::ControlRecord& record : log) codes.push_back(record.request);
  return codes;
}

}  // namespace velora::test
