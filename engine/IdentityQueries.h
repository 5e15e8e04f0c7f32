// The device identity queries: each opens the device at `devicePath`, issues one bootloader
// request and closes the device again. 0 on success, -1 on any failure; out arguments are
// written only on success.
//
// ReadIdentity is our own programs' form: every query through one open, with what the
// transport met when one failed.
#pragma once

#include <cstdint>
#include <optional>

#include "device/DriverFailure.h"
#include "engine/boot/BootCommands.h"
#include "velora/upgrade.h"

namespace velora {

std::int32_t QueryProductType(const wchar_t* devicePath, DeviceProductType* type);
std::int32_t QueryDeviceInfo(const wchar_t* devicePath, char* text32, char* text8);
std::int32_t QueryAppInfo(const wchar_t* devicePath, char* text32, DeviceODMType* odmType);

// DEVICE_PRODUCT_KNOWN for the one product this engine flashes, else DEVICE_PRODUCT_UNKNOWN.
DeviceProductType ProductTypeOf(const ProductReply& product);

// What one open of the device told: each reply, or nothing when its request failed.
struct IdentityReport {
  bool opened = false;
  std::optional<ProductReply> product;  // id and write blocks; the product type follows from it
  bool deviceInfoOk = false;
  char deviceInfo32[32] = {};
  char deviceInfo8[8] = {};
  bool appInfoOk = false;
  char appInfo32[32] = {};
  DeviceODMType odmType{};
  // The first driver failure met: the open's when the device did not open. Empty when every
  // query succeeded, or a reply was refused without a failed driver call (a malformed reply).
  std::optional<DriverFailure> failure;

  bool AllFailed() const { return !product && !deviceInfoOk && !appInfoOk; }
  bool AnyFailed() const { return !product || !deviceInfoOk || !appInfoOk; }
};

// Opens the device once, asks for its product, device information and application
// information, and closes it. Uses the calling thread's last driver failure (forgotten first).
IdentityReport ReadIdentity(const wchar_t* devicePath);

}  // namespace velora
