/*
 * Works out what a flash would do to one device, and whether it would be accepted, from the
 * device's product reply and the package report. PlanFlash builds three views of the same result
 * side by side: the outcome, the JSON plan and the readable text. The reply is requested even for
 * a refused package, so that the plan can still show the device's values. The first problem found
 * becomes the reason, in the order package refusal, product mismatch, unusable write block.
 */
#include "cli/DryRun.h"

#include <chrono>

#include "cli/Commands.h"
#include "cli/DeviceProduct.h"
#include "cli/FlashPreflight.h"
#include "cli/JsonEvents.h"
#include "cli/Numbers.h"

namespace velora::cli {
namespace {

constexpr std::uint64_t ERASE_CHUNK = 4096;  // bytes per erase request, as the run sends them

// Rounds up: 10000 bytes in chunks of 4096 give 3, and a length of 0 gives 0. A chunk of 0 gives 0
// instead of a division by zero, which happens when the device reports a write block of 0 KiB.
std::uint64_t Chunks(std::uint64_t length, std::uint64_t chunk) {
  return chunk == 0 ? 0 : (length + chunk - 1) / chunk;
}

// Why a run could not program `section` on a device with this reply; empty when it can. What
// the package alone decides, the engine's walk has decided already.
std::string SectionProblem(const WalkedSection& s, const ProductReply& reply) {
  const SectionHeader& h = s.header;
  // A block size of 0 matters only for an area that gets written; a section that is merely erased
  // needs no write block.
  if (IsWrittenArea(h.areaType) && (h.areaType == 1 ? reply.blockKiB1 : reply.blockKiB2) == 0) {
    return "the device reports a write block of 0 KiB for area type " + std::to_string(h.areaType) +
           ", which section " + std::to_string(s.index) + " needs";
  }
  return {};
}

}  // namespace

DryRunResult PlanFlash(const DeviceIdentity& device, const PackageReport& report,
                       const PackageIdentity& package) {
  // The steady clock measures the duration, so a change of the system time during the query cannot
  // distort it; the timestamp below is for the record.
  const auto started = std::chrono::steady_clock::now();
  DryRunResult result;
  FlashOutcome& outcome = result.outcome;
  outcome.time = UtcTimestamp();
  outcome.device = device;
  // The outcome starts as a failure, and the one branch that finds no problem turns it into a
  // success. The failing branches set only their texts.
  outcome.exitCode = EXIT_FAILED;

  Json plan = JsonEvent("dry-run");
  plan["device"] = device.path;
  plan["package"] = package.path;
  plan["product_id"] = report.header.productId;

  // A package the engine's walk refuses ends the run before the device is opened, whatever
  // the device would answer.
  const std::string refusal =
      report.runRefusals.empty() ? std::string() : RunRefusalText(report.runRefusals.front());
  const auto reply = QueryProductReply(device.path);
  if (!reply && !refusal.empty()) {
    outcome.result = "file-error";
    outcome.message = "open file fail!";
    outcome.reason = refusal;
  } else if (!reply) {
    outcome.result = "device-error";
    outcome.message = "open device fail!";
    outcome.reason = "the device could not be opened or did not answer the product request";
  } else {
    plan["device_product_id"] = reply->productId;
    plan["block_kib"] = {{"1", reply->blockKiB1}, {"2", reply->blockKiB2}};
    result.text = "device " + device.path + ": product " + Hex(reply->productId) +
                  ", write blocks " + std::to_string(reply->blockKiB1) + " KiB (area 1), " +
                  std::to_string(reply->blockKiB2) + " KiB (area 2)\n";
    // The later checks fill this only while it is empty, so the earliest problem is the one
    // reported.
    std::string problem = refusal;
    if (problem.empty() && reply->productId != report.header.productId) {
      problem = "the device reports product " + Hex(reply->productId) +
                " but the package is built for product " + Hex(report.header.productId);
    }
    Json sections = Json::array();
    for (const WalkedSection& s : report.sections) {
      const SectionHeader& h = s.header;
      const bool programmed = IsWrittenArea(h.areaType);
      // The widening to 64 bits comes before the multiplication. Areas other than 1 take the area
      // 2 size, which has no effect for areas that are not programmed, because the block is not
      // used for them.
      const std::uint64_t block =
          std::uint64_t{h.areaType == 1 ? reply->blockKiB1 : reply->blockKiB2} * 1024;
      // Erasing is counted for every listed section, programmed or not. A length of 70000 takes 18
      // erase requests and, with write blocks of 64 KiB, 2 write blocks.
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
      // The loop goes on after a problem, so a refused plan still lists the remaining sections of
      // the report.
      if (problem.empty()) problem = SectionProblem(s, *reply);
    }
    plan["sections"] = std::move(sections);
    // The report can hold fewer sections than were walked; the text then gives the number of those
    // not listed.
    if (report.sectionsWalked > report.sections.size()) {
      result.text += "  ... " + std::to_string(report.sectionsWalked - report.sections.size()) +
                     " more sections\n";
    }
    if (problem.empty()) {
      outcome.ok = true;
      outcome.exitCode = EXIT_OK;
      outcome.result = "ok";
      outcome.message = "dry run ok";
      outcome.reason = "the package fits the device; nothing was erased or written";
    } else {
      outcome.result = "file-error";
      outcome.message = "open file fail!";
      outcome.reason = problem;
    }
  }
  outcome.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // Copied once the outcome is final, so the JSON event and the outcome cannot disagree. The keys
  // are set in every case, even when the device gave no reply.
  plan["ok"] = outcome.ok;
  plan["exit_code"] = outcome.exitCode;
  plan["message"] = outcome.message;
  plan["reason"] = outcome.reason;
  result.plan = std::move(plan);
  return result;
}

}  // namespace velora::cli
