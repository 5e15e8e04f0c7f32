/*
 * Works out what flashing one device would do and reports it as JSON and as text. The engine's
 * readiness check supplies the verdict and, if the device answered, its product reply; the reply's
 * block sizes and the package's sections then give the erase and write counts. The verdict is
 * turned into a FlashOutcome last, and its fields are copied into the JSON.
 */
#include "cli/flash/DryRun.h"

#include <chrono>

#include "base/Utf8.h"
#include "cli/common/Commands.h"
#include "cli/common/JsonEvents.h"
#include "cli/common/Numbers.h"
#include "cli/flash/RunOutcomeText.h"
#include "engine/RunDetail.h"

namespace velora::cli {
namespace {

constexpr std::uint64_t ERASE_CHUNK = 4096;  // bytes per erase request, as the run sends them

// Rounds up, so a partial last chunk counts as one: 4097 bytes in chunks of 4096 give (4097 +
// 4095) / 4096 = 2. A length of 0 gives 0, and a chunk of 0, possible when the device reports a
// zero block size, gives 0 instead of dividing by zero.
std::uint64_t Chunks(std::uint64_t length, std::uint64_t chunk) {
  return chunk == 0 ? 0 : (length + chunk - 1) / chunk;
}

}  // namespace

DryRunResult PlanFlash(const DeviceIdentity& device, const PackageIdentity& package,
                       const Package& packageObject) {
  const PackageReport& report = packageObject.Report();
  const auto started = std::chrono::steady_clock::now();
  DryRunResult result;
  FlashOutcome& outcome = result.outcome;
  // Taken before the checks and kept aside, because assigning the whole outcome further down would
  // overwrite it.
  const std::string time = UtcTimestamp();

  Json plan = JsonEvent("dry-run");
  plan["device"] = device.path;
  plan["package"] = package.path;
  plan["product_id"] = report.header.productId;

  // Exactly what a run checks before its first erase, by the run's own code.
  const auto devicePath = base::Utf8ToWide(device.path);
  RunOutcome ready;
  if (devicePath) {
    ready = CheckRunReadiness(devicePath->c_str(), packageObject);
  } else {
    // A path that is not valid UTF-8 cannot be passed to the engine, so it is reported as a device
    // error at the open stage.
    ready.finalEvent = UPGRADE_MSG_DEVICE_ERROR;
    ready.stage = RunStage::Open;
  }
  const std::optional<ProductReply>& reply = ready.product;
  // Depends on the reply alone, not on the verdict: a device that answered but was refused still
  // gets its sections listed.
  if (reply) {
    plan["device_product_id"] = reply->productId;
    plan["block_kib"] = {{"1", reply->blockKiB1}, {"2", reply->blockKiB2}};
    result.text = "device " + device.path + ": product " + Hex(reply->productId) +
                  ", write blocks " + std::to_string(reply->blockKiB1) + " KiB (area 1), " +
                  std::to_string(reply->blockKiB2) + " KiB (area 2)\n";
    Json sections = Json::array();
    for (const WalkedSection& s : report.sections) {
      const SectionHeader& h = s.header;
      const bool programmed = h.areaType == 1 || h.areaType == 2;
      // Widened to 64 bits before the multiplication. Types other than 1 and 2 also get area 2's
      // size here, but it goes unused because programmed is false for them. With 64 KiB blocks, a
      // section of 100000 bytes takes 25 erase requests and 2 write blocks.
      const std::uint64_t block =
          std::uint64_t{h.areaType == 1 ? reply->blockKiB1 : reply->blockKiB2} * 1024;
      Json entry = {{"index", s.index},
                    {"area_type", h.areaType},
                    {"address", h.address},
                    {"length", h.length},
                    {"erase_requests", Chunks(h.length, ERASE_CHUNK)}};
      entry["write_blocks"] = programmed ? Json(Chunks(h.length, block)) : Json(0);
      sections.push_back(entry);
      result.text += "  section " + std::to_string(s.index) + ": erase " +
                     std::to_string(h.length) + " bytes at " + Hex(h.address) + " in area " +
                     std::to_string(h.areaType) + " (" +
                     std::to_string(Chunks(h.length, ERASE_CHUNK)) + " requests), ";
      result.text +=
          programmed ? "write them in " + std::to_string(Chunks(h.length, block)) + " blocks of " +
                           std::to_string(block / 1024) + " KiB\n"
                     : std::string("data not written (only area types 1 and 2 are programmed)\n");
    }
    plan["sections"] = std::move(sections);
    // The report can hold fewer sections than were walked; the text says how many are not listed.
    if (report.sectionsWalked > report.sections.size()) {
      result.text += "  ... " + std::to_string(report.sectionsWalked - report.sections.size()) +
                     " more sections\n";
    }
  }
  outcome = FlashOutcomeOf(device, ready);
  outcome.time = time;
  // The outcome's wording is written for a real run, so success gets its own message here. This
  // must precede the copies into the plan below, which read the same fields.
  if (outcome.ok) {
    outcome.message = "dry run ok";
    outcome.reason =
        "the package fits the device and every request it needs can be carried; nothing was "
        "erased or written";
  }
  outcome.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  plan["ok"] = outcome.ok;
  plan["exit_code"] = outcome.exitCode;
  plan["message"] = outcome.message;
  plan["reason"] = outcome.reason;
  plan["stage"] = outcome.stage;
  plan["fault"] = outcome.fault;
  result.plan = std::move(plan);
  return result;
}

}  // namespace velora::cli
