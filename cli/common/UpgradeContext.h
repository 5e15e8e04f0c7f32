// Owns a context of the exported interface for the time of one command.
#pragma once

#include <optional>
#include <string>

#include "engine/PathLimit.h"
#include "velora/upgrade.h"

namespace velora::cli {

// Longest path (in wide characters, without the terminator) that a context holds.
inline constexpr std::size_t MAX_CONTEXT_PATH = UPGRADE_PATH_CAPACITY - 1;

// The device path (UTF-8) as a context holds it. On failure `error` says why it is unusable
// (not UTF-8, longer than MAX_CONTEXT_PATH).
bool ToContextDevicePath(const std::string& devicePath, std::wstring& wide, std::string& error);

class UpgradeContext {
 public:
  UpgradeContext() = default;
  ~UpgradeContext() { upgrade_CloseDevice(m_ctx); }
  UpgradeContext(const UpgradeContext&) = delete;
  UpgradeContext& operator=(const UpgradeContext&) = delete;

  // Converts the UTF-8 paths (empty: none) and creates the context. On failure `error` says
  // which path was unusable, or that no context could be made.
  bool Open(const std::string& devicePath, const std::string& packagePath, UpgradeCallback callback,
            void* user, std::string& error);

  // The same with wide paths as the engine takes them (PackageFile::EnginePath).
  bool OpenWide(const std::wstring& devicePath, const std::wstring& packagePath,
                UpgradeCallback callback, void* user, std::string& error);

  void* Get() const { return m_ctx; }

 private:
  void* m_ctx = nullptr;
};

}  // namespace velora::cli
