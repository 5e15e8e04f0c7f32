/*
 * Lists the simulated devices an environment variable names, directly or through a file, and waits
 * for that list to change. ListPresent keeps the file's bytes as a baseline, and WaitForChange
 * polls the file against it. Wake may come from another thread, as its flag is guarded by the
 * lock; the baseline is not guarded, so listing and waiting must not overlap.
 */
#include "sim/backend/SimDeviceListDiscovery.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "base/Environment.h"
#include "base/Utf8.h"
#include "device/discovery/OpenDiscovery.h"
#include "sim/SimFiles.h"
#include "sim/backend/SimDeviceDetails.h"

namespace velora::sim {
namespace {

using discovery::WaitResult;
using Clock = std::chrono::steady_clock;

// A list of devices is a few lines; a larger file is read only this far.
constexpr std::size_t MAX_LIST_BYTES = 1 << 20;

std::wstring_view Trim(std::wstring_view text) {
  while (!text.empty() && (text.front() == L' ' || text.front() == L'\t')) text.remove_prefix(1);
  // Lines of a file with CRLF ends still carry the '\r' after the split at '\n'.
  while (!text.empty() && (text.back() == L' ' || text.back() == L'\t' || text.back() == L'\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// Empty items and those starting with '#' are dropped after trimming: "a; ;#b;c" split at ';'
// gives a and c.
std::vector<std::wstring> SplitPaths(std::wstring_view text, wchar_t separator) {
  std::vector<std::wstring> paths;
  while (!text.empty()) {
    const std::size_t end = text.find(separator);
    const std::wstring_view item = Trim(text.substr(0, end));
    if (!item.empty() && item.front() != L'#') paths.emplace_back(item);
    if (end == std::wstring_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return paths;
}

// A deadline that a huge time-out cannot overflow.
Clock::time_point DeadlineAfter(std::chrono::milliseconds timeout) {
  // The quarter leaves room to add now(). A negative time-out counts as zero, so WaitForChange
  // checks once and returns.
  const auto longest =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::duration::max() / 4);
  return Clock::now() + std::clamp(timeout, std::chrono::milliseconds(0), longest);
}

// Empty both when the variable is unset and when its text is not valid UTF-8; either way no
// discovery is opened.
std::optional<std::wstring> EnvironmentDeviceList() {
  const std::optional<std::string> value = base::EnvironmentText(discovery::SIM_DEVICES_VARIABLE);
  if (!value) return std::nullopt;
  return base::Utf8ToWide(*value);
}

}  // namespace

std::unique_ptr<discovery::DeviceDiscovery> OpenSimDeviceListDiscovery() {
  std::optional<std::wstring> devices = EnvironmentDeviceList();
  if (!devices) return nullptr;
  return std::make_unique<SimDeviceListDiscovery>(std::move(*devices));
}

SimDeviceListDiscovery::SimDeviceListDiscovery(std::wstring devices) {
  if (!devices.empty() && devices.front() == L'@') {
    m_file = devices.substr(1);
  } else {
    m_list = std::move(devices);
  }
}

std::optional<std::vector<std::uint8_t>> SimDeviceListDiscovery::ReadListFile() const {
  // Cleared first, so that an ENOENT left by an earlier call cannot make another failure look like
  // a missing file.
  errno = 0;
  std::FILE* file = OpenFile(*m_file, "rb");
  if (file == nullptr) {
    if (errno == ENOENT) return std::vector<std::uint8_t>{};  // no list: no device
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[4096];
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
    if (bytes.size() + got > MAX_LIST_BYTES) break;
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return std::nullopt;
  return bytes;
}

bool SimDeviceListDiscovery::ListPresent(std::vector<discovery::DeviceInterface>& present) {
  present.clear();
  std::vector<std::wstring> paths;
  if (m_file) {
    // The baseline is stored before the text is decoded. A file that is not valid UTF-8 fails the
    // listing, yet the next wait still reports Changed only once its bytes differ.
    m_listed = ReadListFile();
    if (!m_listed) return false;
    const std::optional<std::wstring> text = base::Utf8ToWide(
        std::string_view(reinterpret_cast<const char*>(m_listed->data()), m_listed->size()));
    if (!text) return false;
    paths = SplitPaths(*text, L'\n');
  } else {
    paths = SplitPaths(m_list, L';');
  }
  for (const std::wstring& path : paths) {
    // Paths that differ only in case name the same device; the first spelling is the one listed.
    const bool seen =
        std::any_of(present.begin(), present.end(), [&](const discovery::DeviceInterface& d) {
          return discovery::UpperCasePath(d.path) == discovery::UpperCasePath(path);
        });
    if (seen) continue;
    if (std::optional<discovery::DeviceInterface> device = SimDeviceDetails(path)) {
      present.push_back(std::move(*device));
    }
  }
  return true;
}

WaitResult SimDeviceListDiscovery::WaitForChange(std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = DeadlineAfter(timeout);
  // A wait without an earlier listing starts from the file as it is now. If it cannot be read, the
  // baseline stays empty and the wait reports Changed once a read succeeds.
  if (m_file && !m_listed) m_listed = ReadListFile();
  std::unique_lock lock(m_wakeLock);
  // The wake flag and the file are checked before the deadline, so even a zero time-out reports a
  // pending wake or change. A spurious wake-up just runs the checks again.
  for (;;) {
    if (m_woken) {
      // Consumes the wake. One that came before the wait ends it at once, and several before it
      // count as one.
      m_woken = false;
      return WaitResult::Woken;
    }
    if (m_file && ReadListFile() != m_listed) return WaitResult::Changed;
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return WaitResult::TimedOut;
    const Clock::time_point next = m_file ? std::min(deadline, now + POLL_INTERVAL) : deadline;
    m_wakeSignal.wait_until(lock, next);
  }
}

void SimDeviceListDiscovery::Wake() {
  {
    // Setting the flag under the lock keeps a wake from slipping between the waiter's check and
    // its sleep.
    std::lock_guard guard(m_wakeLock);
    m_woken = true;
  }
  m_wakeSignal.notify_all();
}

}  // namespace velora::sim
