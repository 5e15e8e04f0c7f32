// The three identity queries: one device open, one request, one close per call; and our own
// programs' reading of the whole identity through one open.
#include <gtest/gtest.h>

#include <cstring>

#include "EngineTestSupport.h"
#include "device/DeviceTransport.h"
#include "engine/IdentityQueries.h"
#include "engine/boot/BootCommands.h"

namespace velora::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Tests open contexts through this fixture and never close them: TearDown does, so a failed
// assertion that leaves a test early still releases them.
class IdentityQuery : public EngineTest {
 protected:
  // A context without a package path, as a caller that only asks would make it.
  void* Open(const std::wstring& devicePath) {
    void* ctx = upgrade_OpenDevice(devicePath.c_str(), nullptr, nullptr, nullptr);
    // A fatal ASSERT_ needs a function returning void, so a null context is only reported here and
    // still handed back.
    EXPECT_NE(ctx, nullptr);
    m_contexts.push_back(ctx);
    return ctx;
  }
  void TearDown() override {
    // The contexts go first, while what the base fixture set up is still in place.
    for (void* ctx : m_contexts) upgrade_CloseDevice(ctx);
    EngineTest::TearDown();
  }

 private:
  std::vector<void*> m_contexts;
};

TEST_F(IdentityQuery, ProductTypeIsKnownOnlyForTheKnownProduct) {
  struct Case {
    const wchar_t* path;
    DeviceProductType type;
  };
  for (const Case& c : {Case{L"sim:product=0xAABB0011", DEVICE_PRODUCT_KNOWN},
                        Case{L"sim:product=0xAABB0012", DEVICE_PRODUCT_UNKNOWN},
                        Case{L"sim:product=0", DEVICE_PRODUCT_UNKNOWN}}) {
    // 42 is neither of the expected values, so a query that returned 0 without writing its answer
    // would be noticed.
    DeviceProductType type = static_cast<DeviceProductType>(42);
    EXPECT_EQ(upgrade_GetDevType(Open(c.path), &type), 0);
    EXPECT_EQ(type, c.type);
    // The context is still open at this point; the registry is empty because the query itself
    // closed the device.
    EXPECT_EQ(DeviceRegistryCount(), 0u);
    EXPECT_EQ(RequestCodes(sim::FindDevice(c.path)->Log()), std::vector<int>{BOOT_REQ_GET_PRODUCT});
  }
}

TEST_F(IdentityQuery, DeviceAndAppInfoComeFromTheDevice) {
  const std::wstring path = L"sim:info1=Velora bootloader,info2=v2.1,app=app 3.4,odm=200";
  void* ctx = Open(path);
  char text32[32];
  char text8[8];
  ASSERT_EQ(upgrade_GetDevInfo(ctx, text32, text8), 0);
  EXPECT_STREQ(text32, "Velora bootloader");
  EXPECT_STREQ(text8, "v2.1");
  DeviceODMType odm{};
  ASSERT_EQ(upgrade_GetAppInfo(ctx, text32, &odm), 0);
  EXPECT_STREQ(text32, "app 3.4");
  EXPECT_EQ(static_cast<std::uint32_t>(odm), 200u);
  // Exactly one request per call, in call order: neither query asks for anything else first.
  EXPECT_EQ(RequestCodes(sim::FindDevice(path)->Log()),
            (std::vector<int>{BOOT_REQ_GET_DEVICE_INFO, BOOT_REQ_GET_APP_INFO}));
  EXPECT_EQ(DeviceRegistryCount(), 0u);
}

// Out arguments as a caller prepared them; none may change on failure.
struct OutArguments {
  OutArguments() {
    // The fill leaves no NUL in either buffer, so even a lone terminator written on failure shows
    // up.
    std::memset(text32, 'x', sizeof text32);
    std::memset(text8, 'y', sizeof text8);
  }
  void ExpectUntouched() const {
    // The length is passed explicitly because the untouched buffers hold no terminator to stop at.
    EXPECT_EQ(std::string(text32, sizeof text32), std::string(32, 'x'));
    EXPECT_EQ(std::string(text8, sizeof text8), std::string(8, 'y'));
    EXPECT_EQ(type, static_cast<DeviceProductType>(42));
    EXPECT_EQ(static_cast<std::uint32_t>(odm), 77u);
  }
  char text32[32];
  char text8[8];
  DeviceProductType type = static_cast<DeviceProductType>(42);
  DeviceODMType odm = static_cast<DeviceODMType>(77);
};

TEST_F(IdentityQuery, UnreachableDeviceFailsEveryQueryAndTouchesNothing) {
  const auto unplugged = sim::FindDevice(L"sim:info2=gone");
  // The path used below leads to this same simulated device, so unplugging it here affects the
  // context opened later.
  unplugged->SetPlugged(false);
  for (const wchar_t* path : {L"", L"sim:info2=gone", L"sim:odm=999"}) {
    // Creating a context succeeds for all three paths; the device is reached only by the queries,
    // so that is where the failure appears.
    void* ctx = Open(path);
    OutArguments out;
    EXPECT_EQ(upgrade_GetDevType(ctx, &out.type), -1);
    EXPECT_EQ(upgrade_GetDevInfo(ctx, out.text32, out.text8), -1);
    EXPECT_EQ(upgrade_GetAppInfo(ctx, out.text32, &out.odm), -1);
    out.ExpectUntouched();
  }
  EXPECT_TRUE(unplugged->Log().empty());
}

TEST_F(IdentityQuery, WrongSignaturesFailAndTouchNothing) {
  const auto device = sim::FindDevice(L"sim:");
  // 44 bytes are a 4-byte signature, a 32-byte text and an 8-byte text. The length is right, which
  // leaves the signature as the only reason to refuse.
  Bytes deviceInfo(44, 'T');
  deviceInfo[0] = 0x5A;  // 0x5B5A5B5A with one byte wrong
  deviceInfo[1] = 0x5B;
  deviceInfo[2] = 0x5A;
  // Read as little endian the four bytes give 0x5C5A5B5A, so only the highest byte differs. A
  // comparison that skipped it would accept the reply.
  deviceInfo[3] = 0x5C;
  Bytes appInfo(40, 'T');
  appInfo[0] = 0x5A;  // the other reply's signature
  appInfo[1] = 0x5B;
  appInfo[2] = 0x5A;
  // This signature is valid in a device info reply, so the app info query must compare against its
  // own and not accept either.
  appInfo[3] = 0x5B;
  device->SetReplyOverride(BOOT_REQ_GET_DEVICE_INFO, deviceInfo);
  device->SetReplyOverride(BOOT_REQ_GET_APP_INFO, appInfo);
  void* ctx = Open(L"sim:");
  OutArguments out;
  EXPECT_EQ(upgrade_GetDevInfo(ctx, out.text32, out.text8), -1);
  EXPECT_EQ(upgrade_GetAppInfo(ctx, out.text32, &out.odm), -1);
  out.ExpectUntouched();
  EXPECT_EQ(DeviceRegistryCount(), 0u);
}

TEST_F(IdentityQuery, FailedTransfersFailTheQuery) {
  const auto device = sim::FindDevice(L"sim:");
  // Each fault is tied to one request code, so each query meets its own. A short reply has to fail
  // like a refused transfer, with no partial data reaching the caller.
  device->InjectFault({sim::FaultKind::ShortReply, BOOT_REQ_GET_PRODUCT});
  device->InjectFault({sim::FaultKind::RefuseTransfer, BOOT_REQ_GET_DEVICE_INFO});
  device->InjectFault({sim::FaultKind::ShortReply, BOOT_REQ_GET_APP_INFO});
  void* ctx = Open(L"sim:");
  OutArguments out;
  EXPECT_EQ(upgrade_GetDevType(ctx, &out.type), -1);
  EXPECT_EQ(upgrade_GetDevInfo(ctx, out.text32, out.text8), -1);
  EXPECT_EQ(upgrade_GetAppInfo(ctx, out.text32, &out.odm), -1);
  out.ExpectUntouched();
  EXPECT_EQ(DeviceRegistryCount(), 0u);
}

TEST_F(IdentityQuery, NullOutArgumentsFailWithoutARequestOnTheWire) {
  const auto device = sim::FindDevice(L"sim:");
  void* ctx = Open(L"sim:");
  char text32[32];
  char text8[8];
  DeviceODMType odm{};
  EXPECT_EQ(upgrade_GetDevInfo(ctx, nullptr, text8), -1);
  EXPECT_EQ(upgrade_GetDevInfo(ctx, text32, nullptr), -1);
  EXPECT_EQ(upgrade_GetAppInfo(ctx, nullptr, &odm), -1);
  EXPECT_EQ(upgrade_GetAppInfo(ctx, text32, nullptr), -1);
  EXPECT_EQ(upgrade_GetDevType(ctx, nullptr), -1);
  // One null argument is enough to refuse the call, even when the other is usable, and the empty
  // log shows that this happens before any request is sent.
  EXPECT_TRUE(device->Log().empty());
  EXPECT_EQ(device->OpenInterfaces(), 0);
  EXPECT_EQ(DeviceRegistryCount(), 0u);
}

TEST_F(IdentityQuery, TextsWithoutNulAreCutToTheirBuffers) {
  const auto device = sim::FindDevice(L"sim:");
  Bytes deviceInfo(44, 'D');
  deviceInfo[0] = 0x5A;
  deviceInfo[1] = 0x5B;
  deviceInfo[2] = 0x5A;
  deviceInfo[3] = 0x5B;
  // The second text starts at 36, after the 4-byte signature and the 32-byte first text. Lower
  // case tells the two apart, so a copy running from one into the other would show.
  std::fill(deviceInfo.begin() + 36, deviceInfo.end(), 'd');
  Bytes appInfo(40, 'A');
  appInfo[0] = 0xAB;
  appInfo[1] = 0x29;
  appInfo[2] = 0x54;
  appInfo[3] = 0x67;
  // The type is taken from byte 5 alone. Its neighbours hold 'A' (0x41), so a wrong offset or a
  // wider read gives another number, and a sign-extended 0x81 would come out as 0xFFFFFF81.
  appInfo[5] = 0x81;
  device->SetReplyOverride(BOOT_REQ_GET_DEVICE_INFO, deviceInfo);
  device->SetReplyOverride(BOOT_REQ_GET_APP_INFO, appInfo);
  void* ctx = Open(L"sim:");
  char text32[32];
  char text8[8];
  ASSERT_EQ(upgrade_GetDevInfo(ctx, text32, text8), 0);
  // The field fills all 32 bytes without a NUL: 31 characters are kept and the last place becomes
  // the terminator. Comparing the full 32 bytes checks that terminator too.
  EXPECT_EQ(std::string(text32, 32), std::string(31, 'D') + '\0');
  EXPECT_EQ(std::string(text8, 8), std::string(7, 'd') + '\0');
  DeviceODMType odm{};
  ASSERT_EQ(upgrade_GetAppInfo(ctx, text32, &odm), 0);
  EXPECT_EQ(std::string(text32, 32), std::string(31, 'A') + '\0');
  EXPECT_EQ(static_cast<std::uint32_t>(odm), 0x81u);
}

TEST_F(IdentityQuery, TheWholeIdentityIsReadThroughOneOpen) {
  const std::wstring path =
      L"sim:product=0x12345678,block2=8,info1=Board,info2=rev B,app=a 1,odm=9";
  const IdentityReport id = ReadIdentity(path.c_str());
  EXPECT_TRUE(id.opened);
  ASSERT_TRUE(id.product.has_value());
  EXPECT_EQ(id.product->productId, 0x12345678u);
  EXPECT_EQ(id.product->blockKiB2, 8u);
  // The report keeps the raw product number; the known or unknown type is derived from it
  // separately.
  EXPECT_EQ(ProductTypeOf(*id.product), DEVICE_PRODUCT_UNKNOWN);
  EXPECT_TRUE(id.deviceInfoOk);
  EXPECT_STREQ(id.deviceInfo32, "Board");
  EXPECT_STREQ(id.deviceInfo8, "rev B");
  EXPECT_TRUE(id.appInfoOk);
  EXPECT_STREQ(id.appInfo32, "a 1");
  EXPECT_EQ(static_cast<std::uint32_t>(id.odmType), 9u);
  EXPECT_FALSE(id.failure.has_value());
  EXPECT_FALSE(id.AnyFailed());
  // The log covers the whole call: three requests in this order, none repeated.
  EXPECT_EQ(
      RequestCodes(sim::FindDevice(path)->Log()),
      (std::vector<int>{BOOT_REQ_GET_PRODUCT, BOOT_REQ_GET_DEVICE_INFO, BOOT_REQ_GET_APP_INFO}));
  EXPECT_EQ(sim::FindDevice(path)->OpenInterfaces(), 0);
  EXPECT_EQ(DeviceRegistryCount(), 0u);
}

// A failed query leaves the others to answer; the report keeps what the transport met first.
TEST_F(IdentityQuery, TheIdentityKeepsTheFirstFailureAndTheOtherReplies) {
  const auto device = sim::FindDevice(L"sim:");
  // Two faults of different kinds around a query that works: the report must hold the earlier one,
  // a stall on the product request, and not the later time-out.
  device->InjectFault({sim::FaultKind::RefuseTransfer, BOOT_REQ_GET_PRODUCT});
  device->InjectFault({sim::FaultKind::TimeOut, BOOT_REQ_GET_APP_INFO});
  const IdentityReport id = ReadIdentity(L"sim:");
  EXPECT_TRUE(id.opened);
  EXPECT_FALSE(id.product.has_value());
  EXPECT_TRUE(id.deviceInfoOk);
  EXPECT_FALSE(id.appInfoOk);
  EXPECT_TRUE(id.AnyFailed());
  // Device info still answered, so the two summaries differ: something failed, but not everything.
  EXPECT_FALSE(id.AllFailed());
  ASSERT_TRUE(id.failure.has_value());
  EXPECT_EQ(id.failure->request.request, BOOT_REQ_GET_PRODUCT);
  EXPECT_EQ(FaultOf(*id.failure), TransportFault::Stalled);
  EXPECT_EQ(DeviceRegistryCount(), 0u);
}

TEST_F(IdentityQuery, TheIdentityOfADeviceThatIsNotThereIsItsOpenFailure) {
  sim::FindDevice(L"sim:info2=gone")->SetPlugged(false);
  const IdentityReport id = ReadIdentity(L"sim:info2=gone");
  EXPECT_FALSE(id.opened);
  EXPECT_TRUE(id.AllFailed());
  ASSERT_TRUE(id.failure.has_value());
  // The failure belongs to the open stage, which lets a caller tell an absent device from one that
  // refused a request.
  EXPECT_EQ(id.failure->stage, DriverFailure::Stage::Open);
  EXPECT_EQ(FaultOf(*id.failure), TransportFault::NotFound);
  EXPECT_EQ(DeviceRegistryCount(), 0u);
}

}  // namespace
}  // namespace velora::test
