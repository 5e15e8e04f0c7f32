// What our own programs learn of a run beyond its final event (the exported interface keeps
// to the events). Not exported from the shared library.
#pragma once

#include <memory>

#include "engine/RunOutcome.h"
#include "velora/upgrade.h"

namespace velora {

class Package;

// A context as upgrade_OpenDevice makes it, but bound to `package` instead of a package path:
// upgrade_CheckFile answers its verdict and every run sends its bytes, never opening a file.
// The other eight functions take it as any context. Null when `devicePath` does not fit or
// `package` is null.
void* OpenDeviceWithPackage(const wchar_t* devicePath, std::shared_ptr<const Package> package,
                            UpgradeCallback callback, void* user);

// The outcome of the last run of the context `ctx` (from upgrade_OpenDevice). Complete when
// the final event is delivered: read it inside that callback, or later but before the
// context is closed. Before any run it is an empty outcome.
const RunOutcome& RunOutcomeOf(const void* ctx);

// What the run of `ctx` is doing now (Preparing before its first erase, and before any run).
// Safe from any thread while the context is open, e.g. inside a progress event.
RunPhase RunPhaseOf(const void* ctx);

// Everything a run does before its first erase, and nothing after: the package and the run's
// refusals of it, the device, its product, and whether the transport can carry every erase
// and write request the package needs. The outcome's stage is Finished when a run would begin
// erasing; otherwise it names what would stop it, exactly as the run would.
RunOutcome CheckRunReadiness(const wchar_t* devicePath, const Package& package);
// The same for the package at `packagePath`, read once for it.
RunOutcome CheckRunReadiness(const wchar_t* devicePath, const wchar_t* packagePath);

}  // namespace velora
