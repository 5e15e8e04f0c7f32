// CUpgrade::Run: checks the package again, opens the device, makes sure the package is built
// for its product and that the transport can carry every request it needs (run/RunState.h),
// then per section erases the range, hands over the section information and writes the data
// block by block, verifying each block through the status byte (run/SectionProgrammer.h), and
// ends with the release of device and file and one final event.
#include "engine/RunDetail.h"
#include "engine/Upgrade.h"
#include "engine/host/Diagnostics.h"
#include "engine/package/Package.h"
#include "engine/run/RunState.h"
#include "engine/run/SectionProgrammer.h"

namespace velora {

namespace {

using host::DebugLine;
using run::RunState;
using run::SectionProgrammer;

// Everything but the final event. Device and file are released before it returns, on every
// path.
RunOutcome RunStages(CUpgrade& upgrade) {
  RunOutcome outcome;
  RunState run(outcome);
  const bool ready =
      run.Prepare(upgrade.FilePath(), upgrade.PackageObject().get(), upgrade.DevicePath());
  // A request the transport cannot carry is found before anything is erased, yet the run
  // ends through its finish, as the section loop's failures do.
  if (!ready && outcome.stage != RunStage::Capability) return outcome;
  if (ready) {
    SectionProgrammer programmer(upgrade, run, outcome);
    programmer.ProgramAll();
  }

  DebugLine(L"write finish, close usb device\n");
  run.device.Close();
  run.source.reset();
  run.package.Close();
  DebugLine(L"close usb device success\n");
  return outcome;
}

// A run that ended before the section loop returns -1 from Run; one that went through the
// finish returns 0.
bool EndedBeforeTheLoop(const RunOutcome& outcome) {
  switch (outcome.stage) {
    case RunStage::Package:
    case RunStage::Open:
    case RunStage::ProductQuery:
    case RunStage::ProductMismatch: return true;
    default: return false;
  }
}

}  // namespace

RunOutcome CheckRunReadiness(const wchar_t* devicePath, const wchar_t* packagePath) {
  return CheckRunReadiness(devicePath, *Package::ReadPath(packagePath));
}

RunOutcome CheckRunReadiness(const wchar_t* devicePath, const Package& package) {
  RunOutcome outcome;
  RunState run(outcome);
  run.Prepare(nullptr, &package, devicePath);
  return outcome;
}

std::int32_t CUpgrade::Run() {
  {
    // upgrade_Start claimed the context already; a thread entry started by other means
    // claims it here, so that a close during the run only marks it.
    std::lock_guard guard(m_stateLock);
    m_running = true;
  }
  SetPhase({});
  m_outcome = RunStages(*this);
  const UpgradeMsgType finalEvent = m_outcome.finalEvent;
  const std::int32_t result = EndedBeforeTheLoop(m_outcome) ? -1 : 0;
  Notify(finalEvent, 0);
  // The receiver may have closed the context inside the final event or from another thread
  // since; whoever comes last destroys it, and nothing of it is touched afterwards.
  bool closed = false;
  {
    std::lock_guard guard(m_stateLock);
    m_running = false;
    closed = m_closed;
  }
  if (closed) delete this;
  return result;
}

}  // namespace velora
