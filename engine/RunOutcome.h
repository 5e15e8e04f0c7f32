// RunOutcome: what a run did and why it ended as it did, kept beside its one final event.
//
// The final event says which of five endings a run met; front ends that explain a failure to
// a person (the command line) need more: the stage, the section and address, what the
// transport met, both product identifiers of a mismatch, and the digest of the package bytes
// the run read and sent. The run fills this record before its final event; our own programs
// read it through RunOutcomeOf (RunDetail.h).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "device/DriverFailure.h"
#include "engine/boot/BootCommands.h"
#include "velora/upgrade.h"

namespace velora {

enum class RunStage : std::uint8_t {
  Finished,         // every section written and verified
  Package,          // the package cannot be read, is malformed, or cannot be flashed as it is
  Open,             // the device did not open
  ProductQuery,     // the product request failed
  ProductMismatch,  // the device is another product
  Capability,       // a request the package needs cannot be carried: found before any erase
  Erase,            // an erase request failed
  Write,            // a write request failed, or no block buffer
  Status,           // the status poll after a write failed, or the status byte was not 0
  PackageChanged,   // the file changed while the run read it
};

// Why the package stopped the run (RunStage::Package).
enum class PackageProblem : std::uint8_t {
  None,
  CannotOpen,           // missing, unreadable or not a regular file
  Malformed,            // the structural walk failed
  DataCutShort,         // a written section's data ends before its length
  BeyondAddressWindow,  // a section runs past the device's 24-bit address window
  AreaTypeHighBits,     // an area type above 255 that the device would take as area 1 or 2
};

// Why a request the package needs cannot be carried (RunStage::Capability).
enum class CapabilityProblem : std::uint8_t {
  None,
  ZeroBlockSize,     // the device reports a write block of 0 KiB for an area the package writes
  RefusedByPlatform  // the transport would refuse an erase or write request (see `failure`)
};

// Something the run met that did not change its ending.
struct RunWarning {
  enum class Kind : std::uint8_t {
    SectionInfoRefused,  // the section information request failed; the run goes on
  };
  Kind kind = Kind::SectionInfoRefused;
  std::uint32_t section = 0;
  std::optional<DriverFailure> failure;
};

// What a run is doing while it runs, for a live view: its step and the section it is at (in
// file order, of how many). Progress weighs the steps; this names them.
struct RunPhase {
  enum class Step : std::uint8_t { Preparing, Erasing, Writing };
  Step step = Step::Preparing;
  std::uint32_t section = 0;
  std::uint32_t sections = 0;
  bool operator==(const RunPhase&) const = default;
};

struct RunOutcome {
  UpgradeMsgType finalEvent = UPGRADE_MSG_OK;
  RunStage stage = RunStage::Finished;
  PackageProblem packageProblem = PackageProblem::None;
  CapabilityProblem capabilityProblem = CapabilityProblem::None;

  std::optional<std::uint32_t> section;  // the section concerned, in file order
  std::uint32_t address = 0;             // of the request concerned (erase, write)
  std::uint32_t areaType = 0;
  std::uint32_t requestLength = 0;  // bytes of that request's data stage

  std::uint32_t packageProduct = 0;
  std::optional<ProductReply> product;     // the device's reply, once read
  std::optional<std::uint8_t> statusByte;  // a status byte other than 0 after a write

  std::optional<DriverFailure> failure;  // what the transport met, if it was the cause
  std::vector<RunWarning> warnings;

  // SHA-256 of every byte of the package file as this run read it, in file order, and
  // whether the run read the whole file (it stops reading where it stops).
  std::array<std::uint8_t, 32> packageSha256{};
  bool packageSha256Complete = false;
  std::uint64_t bytesWritten = 0;  // data bytes the device confirmed

  TransportFault Fault() const { return failure ? FaultOf(*failure) : TransportFault::None; }
};

}  // namespace velora
