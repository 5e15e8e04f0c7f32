// Fault injection: which request a fault hits, and what each kind does to it.
#include <gtest/gtest.h>

#include <string>

#include "SimTestSupport.h"
#include "tests/support/files/TestNames.h"

namespace velora::sim::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct FaultCase {
  const char* name;
  Fault fault;
  // A value of 0 matches no step, because the loop counts from 1, so such a case expects all six
  // transfers to succeed.
  int hitRequest;  // 1-based position in the script below that the fault must hit
};

// The script every case runs: status, erase, status, write, status, product.
constexpr int SCRIPT_LENGTH = 6;

class SimFaultHits : public SimTest, public ::testing::WithParamInterface<FaultCase> {};

// In request numbers the script reads 1, 5, 1, 3, 1, 2, and the hitRequest values in the table are
// worked out from that order. Adding or moving a step here means recomputing them.
Transfer RunStep(SimPort& port, int step) {
  switch (step) {
    case 1: return port.In(1, 1);
    case 2: return port.Erase(1, 0, 16);
    case 3: return port.In(1, 1);
    case 4: return port.Write(1, 0, {0x01, 0x02});
    case 5: return port.In(1, 1);
    default: return port.In(2, 20);
  }
}

TEST_P(SimFaultHits, RefusesExactlyTheNthMatchingRequestOnce) {
  const FaultCase& c = GetParam();
  SimPort port(L"sim:");
  // The fault goes in before the first step, so its count and the step numbers start together.
  FindDevice(L"sim:")->InjectFault(c.fault);
  for (int step = 1; step <= SCRIPT_LENGTH; ++step) {
    const Transfer t = RunStep(port, step);
    if (step == c.hitRequest) {
      EXPECT_EQ(t.error, SIM_ERROR_GEN_FAILURE) << c.name << " step " << step;
    } else {
      EXPECT_EQ(t.error, 0u) << c.name << " step " << step;
    }
  }
  // This seventh transfer is a fourth status. A new table row must not be due on it, or this check
  // fails for a fault that works.
  EXPECT_EQ(RunStep(port, 1).error, 0u) << c.name;  // fired once
}

// Each fault gives its kind, the request number it matches and which match it hits. For "second
// status", request 1 is sent at steps 1, 3 and 5, so the second match is step 3. The script has
// only one write and no request 9, so the last two rows never fire.
const FaultCase FAULT_HITS[] = {
    {"first of any kind", {FaultKind::RefuseTransfer, ANY_REQUEST, 1}, 1},
    {"fourth of any kind", {FaultKind::RefuseTransfer, ANY_REQUEST, 4}, 4},
    {"first status", {FaultKind::RefuseTransfer, 1, 1}, 1},
    {"second status", {FaultKind::RefuseTransfer, 1, 2}, 3},
    {"third status", {FaultKind::RefuseTransfer, 1, 3}, 5},
    {"first erase", {FaultKind::RefuseTransfer, 5, 1}, 2},
    {"first write", {FaultKind::RefuseTransfer, 3, 1}, 4},
    {"first product", {FaultKind::RefuseTransfer, 2, 1}, 6},
    {"never reached", {FaultKind::RefuseTransfer, 3, 2}, 0},
    {"request never sent", {FaultKind::RefuseTransfer, 9, 1}, 0},
};

INSTANTIATE_TEST_SUITE_P(Table, SimFaultHits, ::testing::ValuesIn(FAULT_HITS),
                         velora::test::NameOfCase());

using SimFaults = SimTest;

TEST_F(SimFaults, RefusedTransferHasNoEffectButIsLogged) {
  SimPort port(L"sim:");
  const std::shared_ptr<SimDevice> device = FindDevice(L"sim:");
  // The byte is set to 0x00 because an erase that went through would turn it into 0xFF. This
  // direct access leaves no log entry, so the single record found below is the refused erase.
  device->WriteFlash(1, 0, {0x00});
  device->InjectFault({FaultKind::RefuseTransfer, 5, 1});
  EXPECT_EQ(port.Erase(1, 0, 1).error, SIM_ERROR_GEN_FAILURE);
  EXPECT_EQ(device->ReadFlash(1, 0, 1), Bytes{0x00});
  ASSERT_EQ(device->Log().size(), 1u);
  EXPECT_EQ(device->Log()[0].request, 5);
}

TEST_F(SimFaults, ShortReplyMovesOneByteFewer) {
  SimPort port(L"sim:");
  const std::shared_ptr<SimDevice> device = FindDevice(L"sim:");
  device->InjectFault({FaultKind::ShortReply, 2, 1});
  const Transfer t = port.In(2, 20);
  EXPECT_EQ(t.error, 0u);
  EXPECT_EQ(t.returned, 19u);
  // The missing byte comes off the end, so the leading fields still read correctly.
  EXPECT_EQ(GetLe32(t.reply, 0), 0xAABB0011u);
  EXPECT_EQ(device->Log().back().data.size(), 19u);
  EXPECT_EQ(port.In(2, 20).returned, 20u);
}

TEST_F(SimFaults, ShortReplyOnAHostToDeviceRequestReportsOneByteBack) {
  SimPort port(L"sim:");
  const std::shared_ptr<SimDevice> device = FindDevice(L"sim:");
  device->InjectFault({FaultKind::ShortReply, 3, 1});
  const Transfer t = port.Write(1, 0, {0x12});
  EXPECT_EQ(t.error, 0u);
  // An unfaulted write returns 0 bytes, so here the fault shows as one byte too many rather than
  // one too few.
  EXPECT_EQ(t.returned, 1u);
  EXPECT_EQ(device->ReadFlash(1, 0, 1), Bytes{0x12});  // the device did the work
}

TEST_F(SimFaults, BadStatusSucceedsThenReportsFailure) {
  SimPort port(L"sim:");
  const std::shared_ptr<SimDevice> device = FindDevice(L"sim:");
  device->InjectFault({FaultKind::BadStatus, 3, 1});
  EXPECT_EQ(port.Write(1, 0, {0x12}).error, 0u);
  EXPECT_EQ(device->ReadFlash(1, 0, 1), Bytes{0x12});
  EXPECT_EQ(port.Status(), SIM_STATUS_INJECTED);
  EXPECT_EQ(port.Status(), SIM_STATUS_INJECTED);
  // Address 1 is still erased, so this write succeeds on its own account and its result replaces
  // the injected status.
  ASSERT_EQ(port.Write(1, 1, {0x13}).error, 0u);
  EXPECT_EQ(port.Status(), 0);
}

TEST_F(SimFaults, BadStatusOnTheStatusRequestItself) {
  SimPort port(L"sim:");
  FindDevice(L"sim:")->InjectFault({FaultKind::BadStatus, 1, 2});
  EXPECT_EQ(port.Status(), 0);
  EXPECT_EQ(port.Status(), SIM_STATUS_INJECTED);  // the reply of the request it hits
  // The fault fired on the second read. The third still sees the value because reading the status
  // does not clear it.
  EXPECT_EQ(port.Status(), SIM_STATUS_INJECTED);
}

TEST_F(SimFaults, UnplugFaultTakesTheDeviceAwayAtThatRequest) {
  SimPort port(L"sim:");
  const std::shared_ptr<SimDevice> device = FindDevice(L"sim:");
  device->InjectFault({FaultKind::Unplug, 3, 1});
  // The fault matches request 3 only, so this status passes and becomes the one logged transfer.
  EXPECT_EQ(port.Status(), 0);
  EXPECT_EQ(port.Write(1, 0, {0x12}).error, SIM_ERROR_DEVICE_NOT_CONNECTED);
  EXPECT_EQ(device->ReadFlash(1, 0, 1), Bytes{0xFF});
  EXPECT_FALSE(device->IsPlugged());
  EXPECT_EQ(port.Status(), -1);
  EXPECT_FALSE(SimPort(L"sim:").IsOpen());
  // Unlike a refused transfer, the write that met the unplug is not logged, nor is the status
  // after it. The shared pointer keeps the device readable although it is no longer plugged in.
  EXPECT_EQ(device->Log().size(), 1u);
}

TEST_F(SimFaults, CountedFromTheMomentTheyAreAdded) {
  SimPort port(L"sim:");
  const std::shared_ptr<SimDevice> device = FindDevice(L"sim:");
  port.In(1, 1);
  port.In(1, 1);
  device->InjectFault({FaultKind::RefuseTransfer, 1, 1});
  EXPECT_EQ(port.In(1, 1).error, SIM_ERROR_GEN_FAILURE);
}

TEST_F(SimFaults, SeveralFaultsCountIndependently) {
  SimPort port(L"sim:");
  const std::shared_ptr<SimDevice> device = FindDevice(L"sim:");
  device->InjectFault({FaultKind::RefuseTransfer, 1, 1});
  // A request refused by one fault still counts for the other. If it did not, this fault would hit
  // the fourth status instead of the third.
  device->InjectFault({FaultKind::RefuseTransfer, 1, 3});
  EXPECT_EQ(port.In(1, 1).error, SIM_ERROR_GEN_FAILURE);
  EXPECT_EQ(port.In(1, 1).error, 0u);
  EXPECT_EQ(port.In(1, 1).error, SIM_ERROR_GEN_FAILURE);
  EXPECT_EQ(port.In(1, 1).error, 0u);
}

TEST_F(SimFaults, ClearFaultsDropsPendingOnes) {
  SimPort port(L"sim:");
  const std::shared_ptr<SimDevice> device = FindDevice(L"sim:");
  // With a count of 1 on any request, this would unplug the device at the very next transfer if it
  // were still pending.
  device->InjectFault({FaultKind::Unplug, ANY_REQUEST, 1});
  device->ClearFaults();
  EXPECT_EQ(port.In(1, 1).error, 0u);
  EXPECT_TRUE(device->IsPlugged());
}

}  // namespace
}  // namespace velora::sim::test
