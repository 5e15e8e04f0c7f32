// velora info: the device's identity through the three query functions.
#include <ostream>

#include "cli/Commands.h"
#include "cli/DeviceText.h"
#include "cli/InspectReport.h"
#include "cli/UpgradeContext.h"

namespace velora::cli {
namespace {

constexpr const char* KNOWN_PRODUCT = "0xAABB0011";

struct Identity {
  bool typeOk = false;
  DeviceProductType type = DEVICE_PRODUCT_UNKNOWN;
  bool infoOk = false;
  char info32[32] = {};
  char info8[8] = {};
  bool appOk = false;
  char app32[32] = {};
  DeviceODMType odm{};
};

// The queries open and close the device one at a time; no run is going on in this process.
Identity QueryIdentity(void* ctx) {
  Identity id;
  id.typeOk = upgrade_GetDevType(ctx, &id.type) == 0;
  id.infoOk = upgrade_GetDevInfo(ctx, id.info32, id.info8) == 0;
  id.appOk = upgrade_GetAppInfo(ctx, id.app32, &id.odm) == 0;
  return id;
}

std::string ProductMeaning(DeviceProductType type) {
  return type == DEVICE_PRODUCT_KNOWN ? std::string("the device reports product ") + KNOWN_PRODUCT
                                      : std::string("the device reports a product other than ") + KNOWN_PRODUCT;
}

void PrintText(const std::string& device, const Identity& id, Console& console) {
  console.out << "device        " << device << "\n";
  console.out << "product type  ";
  if (id.typeOk) {
    console.out << (id.type == DEVICE_PRODUCT_KNOWN ? "known" : "unknown") << " (" << static_cast<int>(id.type)
                << ": " << ProductMeaning(id.type) << ")\n";
  } else {
    console.out << "query failed (no valid product reply)\n";
  }
  console.out << "device info   ";
  if (id.infoOk) {
    console.out << "\"" << PrintableDeviceText(id.info32, sizeof id.info32) << "\", \""
                << PrintableDeviceText(id.info8, sizeof id.info8) << "\"\n";
  } else {
    console.out << "query failed (no valid device-information reply)\n";
  }
  console.out << "application   ";
  if (id.appOk) {
    console.out << "\"" << PrintableDeviceText(id.app32, sizeof id.app32) << "\"\n";
    console.out << "ODM type      " << static_cast<unsigned>(id.odm) << "\n";
  } else {
    console.out << "query failed (no valid application-information reply)\n";
    console.out << "ODM type      unknown (from the application-information reply)\n";
  }
}

Json ToJson(const std::string& device, const Identity& id) {
  Json doc;
  doc["device"] = device;
  Json product = {{"ok", id.typeOk}};
  if (id.typeOk) {
    product["value"] = static_cast<int>(id.type);
    product["known"] = id.type == DEVICE_PRODUCT_KNOWN;
    product["meaning"] = ProductMeaning(id.type);
  }
  doc["productType"] = product;
  Json info = {{"ok", id.infoOk}};
  if (id.infoOk) {
    info["text1"] = PrintableDeviceText(id.info32, sizeof id.info32);
    info["text2"] = PrintableDeviceText(id.info8, sizeof id.info8);
  }
  doc["deviceInfo"] = info;
  Json app = {{"ok", id.appOk}};
  if (id.appOk) {
    app["text"] = PrintableDeviceText(id.app32, sizeof id.app32);
    app["odmType"] = static_cast<unsigned>(id.odm);
  }
  doc["appInfo"] = app;
  return doc;
}

}  // namespace

int RunInfo(const InfoOptions& options, Console& console) {
  UpgradeContext context;
  std::string error;
  if (!context.Open(options.device, {}, nullptr, nullptr, error)) {
    console.err << "velora info: " << error << "\n";
    return EXIT_USAGE;
  }
  const Identity id = QueryIdentity(context.Get());
  if (options.json) {
    console.out << JsonLine(ToJson(options.device, id)) << "\n";
  } else {
    PrintText(options.device, id, console);
  }
  if (!id.typeOk && !id.infoOk && !id.appOk) {
    console.err << "velora info: the device " << options.device << " could not be queried (is it connected "
                << "and in upgrade mode?)\n";
    return EXIT_FAILED;
  }
  if (!id.typeOk || !id.infoOk || !id.appOk) {
    console.err << "velora info: some queries failed\n";
  }
  return EXIT_OK;
}

}  // namespace velora::cli
