// The record of control requests that reached a simulated device: in memory for tests (the
// latest ones only, within SIM_LOG_MAX_RECORDS and SIM_LOG_MAX_DATA_BYTES), and one line per
// request in the log= file when one is given. No lock of its own for the memory record; the
// device calls it under its lock.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "sim/Simulator.h"

namespace velora::sim {

class SimRequestLog {
 public:
  // Tells on stderr, once, when the log file cannot be written.
  explicit SimRequestLog(std::wstring logFile);

  void Record(ControlRecord record);
  std::vector<ControlRecord> Records() const { return {m_records.begin(), m_records.end()}; }
  void Clear() {
    m_records.clear();
    m_dataBytes = 0;
  }

 private:
  void AppendToFile(const ControlRecord& record);

  const std::wstring m_logFile;
  std::deque<ControlRecord> m_records;
  std::size_t m_dataBytes = 0;  // data bytes held by m_records
  bool m_problemReported = false;
};

}  // namespace velora::sim
