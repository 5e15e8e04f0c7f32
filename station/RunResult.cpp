/*
 * Turns the end of a board's turn into a record line and an exit code. ResultLineOf starts from
 * ResultOfRun when the turn became a run and from a "not-started" line otherwise, replaces what an
 * untouched or interrupted turn says differently, and last adds package, tags, time and run id. A
 * failed run's exit code follows the stage it ended in, and at the opening stage the transport's
 * fault.
 */
#include "station/RunResult.h"

#include <chrono>

#include "base/Sha256.h"
#include "engine/ResultTexts.h"
#include "engine/RunOutcomeText.h"
#include "station/ExitCodes.h"

namespace velora::station {

int ExitCodeOfDeviceFault(TransportFault fault) {
  switch (fault) {
    case TransportFault::NotFound: return EXIT_NO_DEVICE;
    case TransportFault::BadPath: return EXIT_USAGE;  // the argument is wrong, not the device
    default: return EXIT_FAILED;
  }
}

int ExitCodeOf(const RunOutcome& run) {
  if (run.finalEvent == UPGRADE_MSG_OK) return EXIT_OK;
  switch (run.stage) {
    // Refused before anything was erased: the package does not fit this device.
    case RunStage::Package:
      // A file that cannot be opened says nothing about the package in it, so this is a plain
      // failure and not an invalid package.
      return run.packageProblem == PackageProblem::CannotOpen ? EXIT_FAILED : EXIT_INVALID_PACKAGE;
    case RunStage::ProductMismatch:
    case RunStage::Capability: return EXIT_INVALID_PACKAGE;
    case RunStage::Open: return ExitCodeOfDeviceFault(run.Fault());
    default: return EXIT_FAILED;
  }
}

RecordLine ResultOfRun(const DeviceIdentity& device, const RunOutcome& run) {
  RecordLine line;
  line.event = RecordLine::Event::Result;
  line.device = device;
  line.ok = run.finalEvent == UPGRADE_MSG_OK;
  line.exitCode = ExitCodeOf(run);
  line.result = ResultWord(run.finalEvent);
  const char* text = UpgradeResultText(run.finalEvent);
  line.message = text != nullptr ? text : "";
  line.stage = StageWord(run.stage);
  line.fault = FaultWord(run.Fault());
  line.reason = RunReason(run, device.path);
  line.warnings = RunWarnings(run);
  // A digest of only part of the package would not identify it, so it is left empty.
  if (run.packageSha256Complete) line.package.sha256 = base::Sha256::ToHex(run.packageSha256);
  return line;
}

RecordLine ResultLineOf(const StartedRun& run, const RunEnding& ending,
                        const PackageIdentity& package, const LineTags& tags) {
  using Kind = RunEnding::Kind;
  RecordLine line;
  if (ending.kind == Kind::Ran && ending.run != nullptr) {
    line = ResultOfRun(run.device, *ending.run);
  } else {
    // Filled in as for a device that could not be opened; the untouched and interrupted cases
    // below replace what differs.
    line.event = RecordLine::Event::Result;
    line.device = run.device;
    line.exitCode = EXIT_FAILED;
    line.result = "not-started";
    line.message = "open device fail!";
    line.reason = ending.error;
  }
  if (ending.kind == Kind::Untouched) {
    // With a refused record the exit code stays EXIT_FAILED; a stop changes it to
    // EXIT_INTERRUPTED. The result word remains "not-started" in both cases.
    if (ending.recordRefused) {
      line.reason =
          "not flashed: the record file cannot be written, and a board is never flashed without "
          "its line in the record";
    } else {
      line.exitCode = EXIT_INTERRUPTED;
      line.reason = "not flashed: a request to stop came before the device was touched";
    }
    line.message = "not started";
  } else if (ending.kind == Kind::Interrupted) {
    line.exitCode = EXIT_INTERRUPTED;
    line.result = "interrupted";
    line.message = "interrupted";
    line.reason =
        "aborted by Ctrl-C during the upgrade; the device is partly written and will not start its "
        "firmware until it is flashed again";
  }
  // The package the run sent, as its own digest says when it read the whole package.
  const std::string sent = line.package.sha256;
  line.package = package;
  if (!sent.empty()) line.package.sha256 = sent;
  line.tags = tags;
  line.time = run.time;
  line.runId = run.runId;
  // Measured on the steady clock, so a change of the system time during the run does not distort
  // it.
  line.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - run.started).count();
  return line;
}

}  // namespace velora::station
