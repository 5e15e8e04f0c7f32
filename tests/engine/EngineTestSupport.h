// Shared pieces of the engine tests: a recorder that also checks every final event carries 0,
// and a fixture that gives every test fresh simulated devices, counted sleeps and the
// diagnostic lines. Packages, scratch files and the event recorder come from tests/support.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "sim/Simulator.h"
#include "tests/support/EventRecorder.h"
#include "tests/support/ProcessProbe.h"
#include "tests/support/files/PackageBuilder.h"
#include "tests/support/files/PatternBytes.h"
#include "tests/support/files/ScratchFolder.h"
#include "tests/support/files/TestNames.h"
#include "velora/upgrade.h"

namespace velora::test {

// The shared recorder; when the test's recorder goes, every final event it saw must have
// carried the value 0.
class RunEvents : public EventRecorder {
 public:
  using EventRecorder::EventRecorder;
  ~RunEvents();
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
