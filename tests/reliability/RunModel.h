// The control requests a run sends for a package, in order, and what a single injected fault
// at one of them must lead to. The model is built from the package alone (not from a run), so
// the fault sweep can compare the engine against it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/Simulator.h"
#include "tests/support/files/PackageBuilder.h"
#include "velora/upgrade.h"

namespace velora::test {

enum class Step {
  GetProduct,
  Erase,
  EraseStatus,  // status read after an erase chunk: not examined
  SectionInfo,  // not examined
  InfoStatus,   // status read after the section information: not examined
  Write,
  WriteStatus,  // the poll after a write: examined, a failed transfer is retried
};

struct ModelRequest {
  Step step;
  std::uint8_t request;      // bootloader request code
  int section = -1;          // index into the package's sections
  std::uint32_t offset = 0;  // of the erase chunk or write block within the section
  std::uint32_t length = 0;  // bytes of the chunk or block
  std::uint16_t value = 0;
  std::uint16_t index = 0;
  bool progressAfter = false;  // a progress event follows once this request is done
};

std::string StepName(Step step);

// Block sizes in bytes of area types 1 and 2.
std::vector<ModelRequest> ModelRun(const std::vector<PackageSection>& sections,
                                   std::uint32_t block1, std::uint32_t block2);

// What one fault at request number `faultAt` (0-based) does to the run.
struct FaultOutcome {
  UpgradeMsgType finalEvent = UPGRADE_MSG_OK;
  // Number of progress events before the final one: the clean run's first ones.
  std::size_t progressEvents = 0;
  // Per model request: for a write, whether the device carried it out, so that its block
  // must be in flash afterwards (also when the host was told it failed); else false.
  std::vector<bool> blockWritten;
};

FaultOutcome PredictFault(const std::vector<ModelRequest>& model, std::size_t faultAt,
                          sim::FaultKind kind);

}  // namespace velora::test
