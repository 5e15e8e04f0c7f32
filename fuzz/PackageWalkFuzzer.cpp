// Fuzzes the package walk, the one reader of packages: the walk of the bytes in memory, of the
// same bytes as a file, upgrade_CheckFile and the run's own walk before it touches the device
// must agree on every file. A package the check rejects ends its run with
// UPGRADE_MSG_FILE_ERROR before any request reaches the device. A package it accepts makes the
// run ask the device for its product first, unless the run must refuse it although its
// structure holds (a written section cut short, a range past the 24-bit address window, an
// area type above 255 that reaches area 1 or 2: worked out here independently of the engine,
// and required of the walk's report); then the run also ends with UPGRADE_MSG_FILE_ERROR
// before any request. The simulated device answers with the package's own product so that
// accepted packages go on into the section loop, and it goes away after 64 requests so that
// huge sections end quickly.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/ByteOrder.h"
#include "engine/UpgradeThread.h"
#include "engine/host/Threads.h"
#include "engine/package/PackageWalk.h"
#include "fuzz/FuzzSupport.h"
#include "sim/Simulator.h"
#include "sim/backend/SimBackend.h"
#include "tests/support/EventRecorder.h"
#include "velora/upgrade.h"

namespace {

using velora::fuzz::Require;

constexpr std::uint8_t REQ_GET_PRODUCT = 2;
const wchar_t* const DEVICE_PATH = L"sim:block1=1,block2=2,unplug=64,info1=fuzz walk";

std::vector<std::uint8_t> ProductReplyFor(std::uint32_t productId) {
  std::vector<std::uint8_t> reply(20, 0);
  velora::base::StoreLE32(productId, &reply[0]);
  velora::base::StoreLE32(1, &reply[8]);   // 1 KiB blocks for area 1
  velora::base::StoreLE32(2, &reply[16]);  // 2 KiB blocks for area 2
  return reply;
}

// For a structurally valid package: whether a run must refuse it before opening the device.
bool RunMustRefuse(const std::uint8_t* data, std::size_t size) {
  const std::uint32_t count = velora::base::LoadLE32(data + 12);
  std::uint64_t offset = 16;
  for (std::uint32_t i = 0; i < count && offset + 32 <= size; ++i) {
    const std::uint32_t address = velora::base::LoadLE32(data + offset + 4);
    const std::uint32_t length = velora::base::LoadLE32(data + offset + 8);
    const std::uint32_t area = velora::base::LoadLE32(data + offset + 12);
    const std::uint64_t dataStart = offset + 32;
    const std::uint64_t present =
        dataStart >= size ? 0 : std::min<std::uint64_t>(length, size - dataStart);
    if (length != 0 && std::uint64_t{address & 0xFFFFFF} + length > 0x1000000) return true;
    if (length != 0 && (area == 1 || area == 2) && present < length) return true;
    if (length != 0 && area > 0xFF && ((area & 0xFF) == 1 || (area & 0xFF) == 2)) return true;
    offset = dataStart + length;
  }
  return false;
}

// The report holds together: what it lists and names lies within what it walked, in file order.
void RequireConsistentReport(const velora::PackageReport& report, std::size_t size) {
  Require(report.fileSize == size, "the report's file size differs from the input's");
  Require(report.sections.size() <= velora::MAX_LISTED_SECTIONS &&
              report.sections.size() <= report.sectionsWalked,
          "more sections listed than walked or allowed");
  for (const velora::WalkedSection& s : report.sections) {
    Require(s.dataPresent <= s.header.length, "more data present than the section's length");
  }
  std::uint32_t previous = 0;
  for (const velora::RunRefusalAt& refusal : report.runRefusals) {
    Require(refusal.section < report.sectionsWalked, "a refusal names a section not walked");
    Require(refusal.section >= previous, "the refusals are not in file order");
    previous = refusal.section;
  }
  for (const velora::PackageWarning& warning : report.warnings) {
    Require(!warning.section || *warning.section < report.sectionsWalked,
            "a warning names a section not walked");
  }
}

// The run walks listing nothing; the report lists the sections. Their verdicts are one.
void RequireSameVerdict(const velora::PackageReport& a, const velora::PackageReport& b,
                        const char* what) {
  Require(a.error.kind == b.error.kind && a.error.offset == b.error.offset &&
              a.sectionsWalked == b.sectionsWalked && a.total == b.total &&
              a.RefusedByRun() == b.RefusedByRun(),
          std::string(what) + " disagree");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Every input's run opens its "sim:" device through the device layer.
  velora::fuzz::Require(velora::sim::JoinDeviceLayer(),
                        "the simulator could not join the device layer");
  velora::host::SetSleepReplacement([](std::uint32_t) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto& package = velora::fuzz::ScratchFile("walk");
  velora::fuzz::WriteScratch(package, data, size);

  velora::MemorySource source(data, size);
  const velora::PackageReport report = velora::WalkPackage(source);
  RequireConsistentReport(report, size);
  velora::WalkOptions bare;
  bare.listLimit = 0;
  velora::MemorySource again(data, size);
  RequireSameVerdict(report, velora::WalkPackage(again, bare), "the listing and the bare walk");
  RequireSameVerdict(report, velora::WalkPackageFile(package.wstring().c_str()),
                     "the walk in memory and of the file");

  velora::sim::ForgetAllDevices();
  const auto device = velora::sim::FindDevice(DEVICE_PATH);
  Require(device != nullptr, "the simulated device did not come up");
  const std::uint32_t productId = size >= 8 ? velora::base::LoadLE32(data + 4) : 0;
  device->SetReplyOverride(REQ_GET_PRODUCT, ProductReplyFor(productId));

  velora::test::EventRecorder recorder(package, device);
  void* context = upgrade_OpenDevice(DEVICE_PATH, package.wstring().c_str(),
                                     &velora::test::EventRecorder::OnEvent, &recorder);
  Require(context != nullptr, "no context");
  const bool valid = upgrade_CheckFile(context);
  Require(valid == report.Valid(), "upgrade_CheckFile and the walk's report disagree");
  Require(!valid || report.RefusedByRun() == RunMustRefuse(data, size),
          "the walk's refusals differ from the rules worked out here");
  velora::UpgradeThreadProc(context);
  upgrade_CloseDevice(context);

  velora::fuzz::RequireFinishedRun(recorder);
  const auto events = recorder.Events();
  const auto log = device->Log();
  const UpgradeMsgType final = events.back().type;
  if (!valid) {
    Require(log.empty(), "the check rejected the package, yet the run sent " +
                             std::to_string(log.size()) + " requests");
    Require(events.size() == 1 && final == UPGRADE_MSG_FILE_ERROR,
            "the check rejected the package, yet the run ended with " +
                velora::test::EventName(final) + " after " + std::to_string(events.size() - 1) +
                " progress events");
  } else if (RunMustRefuse(data, size)) {
    Require(log.empty(), "the run had to refuse the package, yet it sent " +
                             std::to_string(log.size()) + " requests");
    Require(
        events.size() == 1 && final == UPGRADE_MSG_FILE_ERROR,
        "the run had to refuse the package, yet it ended with " + velora::test::EventName(final));
  } else {
    Require(!log.empty() && log.front().request == REQ_GET_PRODUCT,
            "the check accepted the package, yet the run did not ask for the product first");
    Require(
        final != UPGRADE_MSG_FILE_ERROR && final != UPGRADE_MSG_DEVICE_ERROR,
        "the check accepted the package, yet the run ended with " + velora::test::EventName(final));
  }
  return 0;
}
