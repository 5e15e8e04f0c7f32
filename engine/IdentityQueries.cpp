/*
 * Asks a device who it is, either one question per open or all of them through one open. The
 * single queries open a session, send one request and reduce every failure to -1; the session's
 * destructor closes the device on each return. The full report runs its open and its requests
 * through one helper, which ties a driver failure to the step that caused it.
 */
#include "engine/IdentityQueries.h"

#include "engine/DeviceSession.h"

namespace velora {
namespace {

// Runs one query and keeps the first driver failure the report meets.
template <typename Query>
bool Ask(IdentityReport& report, Query query) {
  // The failure record belongs to the thread and may hold one from earlier work. Clearing it first
  // means that what is taken below arose in this query.
  ForgetThreadDriverFailure();
  const bool ok = query() == DEV_OK;
  std::optional<DriverFailure> failure = TakeThreadDriverFailure();
  // A later failure does not replace an earlier one. A query that failed without a driver record
  // leaves this empty, so the next one that has a record can still fill it.
  if (!ok && !report.failure) report.failure = std::move(failure);
  return ok;
}

}  // namespace

DeviceProductType ProductTypeOf(const ProductReply& product) {
  return product.productId == KNOWN_PRODUCT_ID ? DEVICE_PRODUCT_KNOWN : DEVICE_PRODUCT_UNKNOWN;
}

std::int32_t QueryProductType(const wchar_t* devicePath, DeviceProductType* type) {
  DeviceSession device;
  if (!device.Open(devicePath)) return -1;
  if (type == nullptr) return -1;
  ProductReply product{};
  if (BootGetProduct(device.Get(), &product) != DEV_OK) return -1;
  *type = ProductTypeOf(product);
  return 0;
}

std::int32_t QueryDeviceInfo(const wchar_t* devicePath, char* text32, char* text8) {
  DeviceSession device;
  if (!device.Open(devicePath)) return -1;
  return BootGetDeviceInfo(device.Get(), text32, text8) == DEV_OK ? 0 : -1;
}

std::int32_t QueryAppInfo(const wchar_t* devicePath, char* text32, DeviceODMType* odmType) {
  DeviceSession device;
  if (!device.Open(devicePath)) return -1;
  return BootGetAppInfo(device.Get(), text32, odmType) == DEV_OK ? 0 : -1;
}

IdentityReport ReadIdentity(const wchar_t* devicePath) {
  IdentityReport report;
  DeviceSession device;
  report.opened = Ask(report, [&] { return device.Open(devicePath) ? DEV_OK : DEV_OPEN_FAILED; });
  // With no open device the requests are skipped, and their fields keep the defaults that count as
  // failed.
  if (!report.opened) return report;
  ProductReply product{};
  // A failed request does not end the report; the remaining ones are still sent. The reply goes
  // through a local so that `report.product` stays empty on failure.
  if (Ask(report, [&] { return BootGetProduct(device.Get(), &product); })) {
    report.product = product;
  }
  report.deviceInfoOk = Ask(report, [&] {
    return BootGetDeviceInfo(device.Get(), report.deviceInfo32, report.deviceInfo8);
  });
  report.appInfoOk =
      Ask(report, [&] { return BootGetAppInfo(device.Get(), report.appInfo32, &report.odmType); });
  return report;
}

}  // namespace velora
