#include "sim/SimRequestLog.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <utility>

#include "sim/SimFiles.h"
#include "sim/SimReport.h"

namespace velora::sim {
namespace {

// One lock for every log file, so lines of devices sharing a file never interleave.
std::mutex& LogFileLock() {
  static std::mutex* lock = new std::mutex;  // never destroyed: usable until the very end
  return *lock;
}

std::string FormatLogLine(const ControlRecord& record) {
  char head[64];
  std::snprintf(head, sizeof head, "%s %u %04x %04x %u ", record.deviceToHost ? "IN" : "OUT",
                static_cast<unsigned>(record.request), static_cast<unsigned>(record.value),
                static_cast<unsigned>(record.index), static_cast<unsigned>(record.length));
  std::string line = head;
  if (record.data.empty()) {
    line += '-';
    return line;
  }
  static constexpr char HEX[] = "0123456789abcdef";
  line.reserve(line.size() + record.data.size() * 2);
  for (const std::uint8_t byte : record.data) {
    line += HEX[byte >> 4];
    line += HEX[byte & 0x0F];
  }
  return line;
}

std::atomic<bool> g_keepInMemory{true};

}  // namespace

void KeepRequestsInMemory(bool keep) {
  g_keepInMemory = keep;
}

SimRequestLog::SimRequestLog(std::wstring logFile) : m_logFile(std::move(logFile)) {
  if (m_logFile.empty()) return;
  // The log is written line by line later on; a log that can never be written is told now.
  const std::string problem = CheckLogWritable(m_logFile);
  if (!problem.empty()) {
    ReportProblem(problem);
    m_problemReported = true;
  }
}

void SimRequestLog::Record(ControlRecord record) {
  if (!m_logFile.empty()) AppendToFile(record);
  if (!g_keepInMemory) return;
  // The memory record keeps the latest requests only, so that a long-lived device (the demo
  // upgrading again and again) does not grow by every package it receives.
  m_dataBytes += record.data.size();
  m_records.push_back(std::move(record));
  while (m_records.size() > SIM_LOG_MAX_RECORDS || m_dataBytes > SIM_LOG_MAX_DATA_BYTES) {
    m_dataBytes -= m_records.front().data.size();
    m_records.pop_front();
  }
}

void SimRequestLog::AppendToFile(const ControlRecord& record) {
  const std::string line = FormatLogLine(record);
  std::string problem;
  {
    std::lock_guard fileGuard(LogFileLock());
    problem = AppendLine(m_logFile, line);
  }
  if (!problem.empty() && !m_problemReported) {
    ReportProblem(problem);
    m_problemReported = true;
  }
}

}  // namespace velora::sim
