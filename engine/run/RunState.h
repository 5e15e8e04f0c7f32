// The stages of a run before its section loop: the package (from the context's package object,
// or the file at its path, opened and walked here), the device and its product, and whether the
// transport can carry every request the package needs. Nothing is erased or written here.
#pragma once

#include <memory>

#include "engine/DeviceSession.h"
#include "engine/RunOutcome.h"
#include "engine/package/FirmwarePackage.h"
#include "engine/package/Package.h"
#include "engine/package/PackageSource.h"

namespace velora::run {

// What one run holds from the package check to the finish. Device and file are released
// by its destructor on every path: the device first (it is declared last), then the file.
class RunState {
 public:
  explicit RunState(RunOutcome& outcome);

  // The package, the device, its product and the capability check: true when the section
  // loop may begin. The package is `packageObject` when the context is bound to one (read once by
  // the command that made it), else the file at `packagePath`, opened and walked here.
  bool Prepare(const wchar_t* packagePath, const Package* packageObject, const wchar_t* devicePath);

  FirmwarePackage package;                // the file at the context's path, held for the run
  std::unique_ptr<PackageSource> source;  // where the run reads the package's bytes
  PackageSummary summary;
  ProductReply product{};
  DeviceSession device;

 private:
  bool OpenPackage(const wchar_t* packagePath);
  bool TakePackage(const Package& packageObject);

  // One pass over the section headers (data is sought over): every erase and write request
  // the sections need, asked of the transport, and the block size of every written area.
  bool CheckRequests();
  bool CanCarrySection(const SectionHeader& section);
  bool CanCarry(const TransferRequest& request, UpgradeMsgType event);

  RunOutcome& m_outcome;
};

}  // namespace velora::run
