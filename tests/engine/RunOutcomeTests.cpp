// The run's record of itself: each ending names its stage, the section and address, what the
// transport met and the digest of the package as the run read it, so that a front end never
// has to ask the device again or guess.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cwchar>
#include <mutex>

#include "base/Sha256.h"
#include "engine/RunDetail.h"
#include "tests/engine/EngineTestSupport.h"

namespace velora::test {
namespace {

std::string Narrow(const wchar_t* ascii) {
  return std::string(ascii, ascii + std::wcslen(ascii));
}

std::string Sha256Of(const std::vector<std::uint8_t>& bytes) {
  base::Sha256 sha;
  sha.Update(bytes.data(), bytes.size());
  return base::Sha256::ToHex(sha.Finish());
}

// Runs a package through the exported interface and keeps the context's record as it stands
// at the final event (the context is closed right after).
class Outcome : public EngineTest {
 protected:
  RunOutcome Run(const std::wstring& devicePath, const std::filesystem::path& package) {
    Receiver receiver;
    void* ctx = upgrade_OpenDevice(devicePath.c_str(), package.wstring().c_str(),
                                   &Receiver::OnEvent, &receiver);
    EXPECT_NE(ctx, nullptr);
    if (ctx == nullptr) return {};
    receiver.ctx = ctx;
    EXPECT_EQ(upgrade_Start(ctx), 0);
    std::unique_lock lock(receiver.lock);
    receiver.ended.wait(lock, [&] { return receiver.done; });
    upgrade_CloseDevice(ctx);
    EXPECT_EQ(receiver.outcome.finalEvent, receiver.finalEvent);
    m_phases = receiver.phases;
    return receiver.outcome;
  }

  std::filesystem::path Package(const std::vector<PackageSection>& sections) {
    return m_scratch.Write("package.bin", BuildPackage(0xAABB0011, sections));
  }

  ScratchFolder m_scratch{"velora-outcome"};
  std::vector<RunPhase> m_phases;  // of the last run, as its progress events saw them, each once

 private:
  struct Receiver {
    void* ctx = nullptr;
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    UpgradeMsgType finalEvent = UPGRADE_MSG_PROGRESS;
    RunOutcome outcome;
    std::vector<RunPhase> phases;

    static void VELORA_CALLBACK OnEvent(void* user, UpgradeMsgType type, std::int32_t) {
      auto* self = static_cast<Receiver*>(user);
      if (type == UPGRADE_MSG_PROGRESS) {
        const RunPhase phase = RunPhaseOf(self->ctx);
        if (self->phases.empty() || !(self->phases.back() == phase)) self->phases.push_back(phase);
        return;
      }
      std::lock_guard guard(self->lock);
      self->outcome = RunOutcomeOf(self->ctx);
      self->finalEvent = type;
      self->done = true;
      self->ended.notify_all();
    }
  };
};

TEST_F(Outcome, EachEndingNamesItsStageAndWhatTheTransportMet) {
  const auto package =
      Package({{0x010000, 1, PatternBytes(5000, 1), {}}, {0x020000, 2, PatternBytes(3000, 2), {}}});
  struct Case {
    const wchar_t* device;
    UpgradeMsgType finalEvent;
    RunStage stage;
    TransportFault fault;
    std::optional<std::uint32_t> section;
    std::uint32_t address;
  };
  const Case cases[] = {
      {L"sim:", UPGRADE_MSG_OK, RunStage::Finished, TransportFault::None, {}, 0},
      {L"sim:stall=2",
       UPGRADE_MSG_FILE_ERROR,
       RunStage::ProductQuery,
       TransportFault::Stalled,
       {},
       0},
      {L"sim:timeout=2",
       UPGRADE_MSG_FILE_ERROR,
       RunStage::ProductQuery,
       TransportFault::TimedOut,
       {},
       0},
      {L"sim:short=2",
       UPGRADE_MSG_FILE_ERROR,
       RunStage::ProductQuery,
       TransportFault::WrongLength,
       {},
       0},
      {L"sim:product=0x11111111",
       UPGRADE_MSG_FILE_ERROR,
       RunStage::ProductMismatch,
       TransportFault::None,
       {},
       0},
      {L"sim:unplug=0", UPGRADE_MSG_DEVICE_ERROR, RunStage::Open, TransportFault::NotFound, {}, 0},
      // The third erase request is the second chunk of section 1 (after two for section 0).
      {L"sim:stall=5:3", UPGRADE_MSG_ERASE_ERROR, RunStage::Erase, TransportFault::Stalled, 1,
       0x020000},
      {L"sim:timeout=3:2", UPGRADE_MSG_WRITE_ERROR, RunStage::Write, TransportFault::TimedOut, 0,
       0x011000},
      // Gone right after the first write: its status poll fails.
      {L"sim:unplug=8", UPGRADE_MSG_WRITE_ERROR, RunStage::Status, TransportFault::Removed, 0,
       0x010000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.device));
    sim::ForgetAllDevices();
    const RunOutcome outcome = Run(c.device, package);
    EXPECT_EQ(outcome.finalEvent, c.finalEvent);
    EXPECT_EQ(outcome.stage, c.stage);
    EXPECT_EQ(outcome.Fault(), c.fault);
    EXPECT_EQ(outcome.section, c.section);
    if (c.section) {
      EXPECT_EQ(outcome.address, c.address);
    }
  }
}

TEST_F(Outcome, AMismatchKeepsBothProductsAndABadStatusItsByte) {
  const auto package = Package({{0x010000, 1, PatternBytes(100, 1), {}}});
  const RunOutcome mismatch = Run(L"sim:product=0x12345678", package);
  EXPECT_EQ(mismatch.packageProduct, 0xAABB0011u);
  ASSERT_TRUE(mismatch.product);
  EXPECT_EQ(mismatch.product->productId, 0x12345678u);

  const RunOutcome status = Run(L"sim:badstatus=3", package);
  EXPECT_EQ(status.finalEvent, UPGRADE_MSG_WRITE_ERROR);
  EXPECT_EQ(status.stage, RunStage::Status);
  EXPECT_EQ(status.statusByte, std::optional<std::uint8_t>(sim::SIM_STATUS_INJECTED));
}

TEST_F(Outcome, TheDigestIsTheWholeFilesAsItsSha256sum) {
  // A skipped area and bytes after the last section are read too: they are part of the file.
  auto bytes = BuildPackage(0xAABB0011, {{0x010000, 1, PatternBytes(5000, 1), {}},
                                         {0x030000, 3, PatternBytes(700, 3), {}},
                                         {0x020000, 2, PatternBytes(3000, 2), {}}});
  bytes.insert(bytes.end(), {1, 2, 3, 4, 5});
  const auto package = m_scratch.Write("trailing.bin", bytes);
  const RunOutcome outcome = Run(L"sim:", package);
  ASSERT_EQ(outcome.finalEvent, UPGRADE_MSG_OK);
  ASSERT_TRUE(outcome.packageSha256Complete);
  EXPECT_EQ(base::Sha256::ToHex(outcome.packageSha256), Sha256Of(bytes));
  EXPECT_EQ(outcome.bytesWritten, 8000u);

  const RunOutcome failed = Run(L"sim:stall=3", package);
  EXPECT_FALSE(failed.packageSha256Complete) << "a run that stopped did not read it all";
}

// A view can name what a run does: each section's erase, then its write (none for an area that
// is not written), with the section's place among them.
TEST_F(Outcome, PhasesNameEachSectionsEraseAndWrite) {
  const auto package = Package({{0x010000, 1, PatternBytes(5000, 1), {}},
                                {0x030000, 3, PatternBytes(700, 3), {}},
                                {0x020000, 2, PatternBytes(3000, 2), {}}});
  ASSERT_EQ(Run(L"sim:", package).finalEvent, UPGRADE_MSG_OK);
  using Step = RunPhase::Step;
  const std::vector<RunPhase> expected = {{Step::Erasing, 0, 3},
                                          {Step::Writing, 0, 3},
                                          {Step::Erasing, 1, 3},
                                          {Step::Erasing, 2, 3},
                                          {Step::Writing, 2, 3}};
  EXPECT_EQ(m_phases, expected);
}

TEST_F(Outcome, ARefusedSectionInformationIsAWarningAndTheRunGoesOn) {
  const auto package =
      Package({{0x010000, 1, PatternBytes(100, 1), {}}, {0x020000, 1, PatternBytes(100, 2), {}}});
  const RunOutcome outcome = Run(L"sim:stall=6:2", package);
  EXPECT_EQ(outcome.finalEvent, UPGRADE_MSG_OK);
  ASSERT_EQ(outcome.warnings.size(), 1u);
  EXPECT_EQ(outcome.warnings[0].kind, RunWarning::Kind::SectionInfoRefused);
  EXPECT_EQ(outcome.warnings[0].section, 1u);
  ASSERT_TRUE(outcome.warnings[0].failure);
  EXPECT_EQ(FaultOf(*outcome.warnings[0].failure), TransportFault::Stalled);
}

// What the run checks before its first erase, asked alone, answers as the run would and
// changes nothing on the device.
TEST_F(Outcome, ReadinessIsTheRunsOwnCheckAndSendsNothingThatChangesTheDevice) {
  const auto fits = Package({{0x010000, 1, PatternBytes(100, 1), {}}});
  struct Case {
    const wchar_t* device;
    RunStage stage;
  };
  for (const Case& c :
       {Case{L"sim:", RunStage::Finished}, Case{L"sim:product=1", RunStage::ProductMismatch},
        Case{L"sim:block1=0", RunStage::Capability},
        Case{L"sim:stall=2", RunStage::ProductQuery}}) {
    SCOPED_TRACE(Narrow(c.device));
    sim::ForgetAllDevices();
    const auto device = sim::FindDevice(c.device);
    ASSERT_NE(device, nullptr);
    const RunOutcome ready = CheckRunReadiness(c.device, fits.wstring().c_str());
    EXPECT_EQ(ready.stage, c.stage);
    EXPECT_EQ(RequestCodes(device->Log()), std::vector<int>{2})
        << "only the product request reaches the device";
  }
}

}  // namespace
}  // namespace velora::test
