// Fuzzes what the device answers: the product, device-information, application-information
// and status replies come from the fuzz input (through the simulator's reply overrides) and
// go through the three identity queries and a run. Nothing may crash, hang or touch memory
// outside the caller's buffers; texts are NUL-terminated within their buffers and match the
// reply's field; a rejected reply leaves every out argument as it was.
//
// Input: four frames, each a length byte and that many bytes (product, device information,
// application information, status; an empty frame keeps the device's own reply), then one
// flags byte (bit 0: the product in the package matches the device's).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/ByteOrder.h"
#include "engine/UpgradeThread.h"
#include "engine/host/Threads.h"
#include "fuzz/FuzzSupport.h"
#include "sim/Simulator.h"
#include "sim/backend/SimBackend.h"
#include "tests/support/EventRecorder.h"
#include "tests/support/files/PackageBuilder.h"
#include "tests/support/files/PatternBytes.h"
#include "velora/upgrade.h"

namespace {

using velora::fuzz::Require;

constexpr std::uint8_t REQ_GET_STATUS = 1;
constexpr std::uint8_t REQ_GET_PRODUCT = 2;
constexpr std::uint8_t REQ_GET_DEVICE_INFO = 9;
constexpr std::uint8_t REQ_GET_APP_INFO = 11;
constexpr std::uint32_t SIM_PRODUCT = 0xAABB0011;
constexpr std::uint32_t DEVICE_INFO_SIGNATURE = 0x5B5A5B5A;
constexpr std::uint32_t APP_INFO_SIGNATURE = 0x675429AB;
const wchar_t* const DEVICE_PATH = L"sim:unplug=400,info1=fuzz replies";

struct Input {
  std::vector<std::uint8_t> product, deviceInfo, appInfo, status;
  std::uint8_t flags = 0;
};

Input Split(const std::uint8_t* data, std::size_t size) {
  Input input;
  std::size_t at = 0;
  for (auto* frame : {&input.product, &input.deviceInfo, &input.appInfo, &input.status}) {
    if (at >= size) break;
    const std::size_t declared = data[at];
    ++at;
    const std::size_t length = std::min(declared, size - at);
    frame->assign(data + at, data + at + length);
    at += length;
  }
  if (at < size) input.flags = data[at];
  return input;
}

// The reply as the host receives it: the device pads or cuts it to the requested length.
std::vector<std::uint8_t> AsReceived(const std::vector<std::uint8_t>& frame, std::size_t length) {
  std::vector<std::uint8_t> reply = frame;
  reply.resize(length, 0);
  return reply;
}

// A text field as the host must hand it on: up to the first NUL, at most width - 1 bytes.
std::string ExpectedText(const std::vector<std::uint8_t>& reply, std::size_t offset,
                         std::size_t width) {
  std::string text;
  for (std::size_t i = 0; i + 1 < width && reply[offset + i] != 0; ++i) {
    text += static_cast<char>(reply[offset + i]);
  }
  return text;
}

// A heap buffer of exactly `size` bytes (so that the address sanitizer sees any overrun),
// filled with a marker.
std::unique_ptr<char[]> MarkedBuffer(std::size_t size) {
  std::unique_ptr<char[]> buffer(new char[size]);
  std::memset(buffer.get(), 0xA5, size);
  return buffer;
}

bool StillMarked(const char* buffer, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    if (static_cast<unsigned char>(buffer[i]) != 0xA5) return false;
  }
  return true;
}

std::string TextIn(const char* buffer, std::size_t size) {
  Require(std::memchr(buffer, 0, size) != nullptr, "a text is not NUL-terminated in its buffer");
  return buffer;
}

void QueryProduct(void* context, const Input& input) {
  const auto reply =
      input.product.empty() ? std::vector<std::uint8_t>() : AsReceived(input.product, 20);
  auto type = static_cast<DeviceProductType>(0x5A5A5A5A);
  const std::int32_t result = upgrade_GetDevType(context, &type);
  Require(result == 0, "the product query failed on a well-formed transfer");
  const bool known = reply.empty() ? true : velora::base::LoadLE32(reply.data()) == SIM_PRODUCT;
  Require(type == (known ? DEVICE_PRODUCT_KNOWN : DEVICE_PRODUCT_UNKNOWN), "wrong product type");
}

void QueryDeviceInfo(void* context, const Input& input) {
  auto text32 = MarkedBuffer(32);
  auto text8 = MarkedBuffer(8);
  const std::int32_t result = upgrade_GetDevInfo(context, text32.get(), text8.get());
  if (input.deviceInfo.empty()) {
    Require(result == 0, "the device-information query failed on the device's own reply");
    return;
  }
  const auto reply = AsReceived(input.deviceInfo, 44);
  if (velora::base::LoadLE32(reply.data()) != DEVICE_INFO_SIGNATURE) {
    Require(result == -1, "a device-information reply without its signature was accepted");
    Require(StillMarked(text32.get(), 32) && StillMarked(text8.get(), 8),
            "a rejected device-information reply changed the caller's buffers");
    return;
  }
  Require(result == 0, "a signed device-information reply was rejected");
  Require(TextIn(text32.get(), 32) == ExpectedText(reply, 4, 32), "first device text differs");
  Require(TextIn(text8.get(), 8) == ExpectedText(reply, 36, 8), "second device text differs");
}

void QueryAppInfo(void* context, const Input& input) {
  auto text32 = MarkedBuffer(32);
  auto odm = static_cast<DeviceODMType>(0x5A5A5A5A);
  const std::int32_t result = upgrade_GetAppInfo(context, text32.get(), &odm);
  if (input.appInfo.empty()) {
    Require(result == 0, "the application query failed on the device's own reply");
    return;
  }
  const auto reply = AsReceived(input.appInfo, 40);
  if (velora::base::LoadLE32(reply.data()) != APP_INFO_SIGNATURE) {
    Require(result == -1, "an application reply without its signature was accepted");
    Require(StillMarked(text32.get(), 32) && static_cast<std::uint32_t>(odm) == 0x5A5A5A5A,
            "a rejected application reply changed the caller's out arguments");
    return;
  }
  Require(result == 0, "a signed application reply was rejected");
  Require(static_cast<std::uint32_t>(odm) == reply[5], "ODM type differs from the reply's byte");
  Require(TextIn(text32.get(), 32) == ExpectedText(reply, 8, 32), "application text differs");
}

const std::filesystem::path& Package() {
  static const std::filesystem::path path = [] {
    const auto& file = velora::fuzz::ScratchFile("replies");
    const auto bytes = velora::test::BuildPackage(
        SIM_PRODUCT, {{0x001000, 1, velora::test::PatternBytes(5000, 1), {}},
                      {0x020000, 2, velora::test::PatternBytes(3000, 2), {}},
                      {0x030000, 3, velora::test::PatternBytes(100, 3), {}}});
    velora::fuzz::WriteScratch(file, bytes.data(), bytes.size());
    return file;
  }();
  return path;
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
  Input input = Split(data, size);
  // Flag bit 0 makes the product match the package, so that the run reaches the writes
  // with the block sizes of the fuzzed reply.
  if ((input.flags & 1) != 0 && input.product.size() >= 4) {
    velora::base::StoreLE32(SIM_PRODUCT, input.product.data());
  }

  velora::sim::ForgetAllDevices();
  const auto device = velora::sim::FindDevice(DEVICE_PATH);
  Require(device != nullptr, "the simulated device did not come up");
  device->SetReplyOverride(REQ_GET_PRODUCT, input.product);
  device->SetReplyOverride(REQ_GET_DEVICE_INFO, input.deviceInfo);
  device->SetReplyOverride(REQ_GET_APP_INFO, input.appInfo);
  device->SetReplyOverride(REQ_GET_STATUS, input.status);

  const auto& package = Package();
  velora::test::EventRecorder recorder(package, device);
  void* context = upgrade_OpenDevice(DEVICE_PATH, package.wstring().c_str(),
                                     &velora::test::EventRecorder::OnEvent, &recorder);
  Require(context != nullptr, "no context");
  QueryProduct(context, input);
  QueryDeviceInfo(context, input);
  QueryAppInfo(context, input);
  Require(device->OpenInterfaces() == 0, "a query left the device open");

  velora::UpgradeThreadProc(context);
  upgrade_CloseDevice(context);
  velora::fuzz::RequireFinishedRun(recorder);
  const UpgradeMsgType final = recorder.Events().back().type;
  const bool productMatches =
      input.product.empty() ||
      velora::base::LoadLE32(AsReceived(input.product, 20).data()) == SIM_PRODUCT;
  Require((final == UPGRADE_MSG_FILE_ERROR) == !productMatches,
          "the run ended with " + velora::test::EventName(final) +
              (productMatches ? " for a matching product" : " for another product"));
  return 0;
}
