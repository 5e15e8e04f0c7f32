// velora info: the device's identity through the three query functions.
#include <memory>
#include <ostream>

#include <CLI/CLI.hpp>

#include "cli/Commands.h"
#include "cli/DeviceChoice.h"
#include "cli/DeviceOptions.h"
#include "cli/DeviceProduct.h"
#include "cli/DeviceText.h"
#include "cli/DriverFailureText.h"
#include "cli/Json.h"
#include "cli/JsonEvents.h"
#include "cli/Numbers.h"
#include "cli/Output.h"
#include "cli/SimPathCheck.h"
#include "cli/UpgradeContext.h"
#include "device/discovery/DeviceDiscovery.h"
#include "device/discovery/OpenDiscovery.h"
#include "engine/RunOutcomeText.h"

namespace velora::cli {
namespace {

// Filled by the parser and completed from the environment just before RunInfo reads it.
struct InfoOptions {
  std::vector<std::string> devices;  // --device, else VELORA_DEVICE; at most one
  std::string serial;
  std::vector<std::string> match;
  bool json = false;
};

// Used in the wording alone. Whether a product is known is decided by the type that
// upgrade_GetDevType returns, so changing this text does not change what is recognised.
constexpr const char* KNOWN_PRODUCT = "0xAABB0011";

// Holds the results of four separate queries, each with its own sign of success: an engaged
// optional or an ok flag. They can succeed and fail in any combination, so a value must be read
// only after its own sign has been checked.
struct Identity {
  std::optional<ProductReply> product;  // the product reply itself: id and block sizes
  bool typeOk = false;
  DeviceProductType type = DEVICE_PRODUCT_UNKNOWN;
  bool infoOk = false;
  // The text fields are read with their full size as the limit, so a text that fills all 32 or 8
  // bytes needs no terminating NUL.
  char info32[32] = {};
  char info8[8] = {};
  bool appOk = false;
  char app32[32] = {};
  DeviceODMType odm{};
};

// The queries open and close the device one at a time; no run is going on in this process.
Identity QueryIdentity(void* ctx, const std::string& device) {
  // A failed query does not stop the ones after it, so one unsupported request still leaves the
  // other answers. The first query goes by path and the rest through the context, so both must
  // name the same device. A return of 0 counts as success.
  Identity id;
  id.product = QueryProductReply(device);
  id.typeOk = upgrade_GetDevType(ctx, &id.type) == 0;
  id.infoOk = upgrade_GetDevInfo(ctx, id.info32, id.info8) == 0;
  id.appOk = upgrade_GetAppInfo(ctx, id.app32, &id.odm) == 0;
  return id;
}

std::string ProductMeaning(DeviceProductType type) {
  return type == DEVICE_PRODUCT_KNOWN
             ? std::string("the device reports product ") + KNOWN_PRODUCT
             : std::string("the device reports a product other than ") + KNOWN_PRODUCT;
}

// A failed query keeps its row and says so, which gives the output the same rows for each device.
// The path and the device's texts are made printable first, since they go to a terminal.
void PrintText(const std::string& device, const Identity& id, Console& console) {
  console.out << "device        " << PrintableText(device) << "\n";
  console.out << "product id    ";
  if (id.product) {
    console.out << Hex(id.product->productId) << " (" << id.product->productId << "), write blocks "
                << id.product->blockKiB1 << " KiB (area 1), " << id.product->blockKiB2
                << " KiB (area 2)\n";
  } else {
    console.out << "query failed (no valid product reply)\n";
  }
  console.out << "product type  ";
  if (id.typeOk) {
    console.out << (id.type == DEVICE_PRODUCT_KNOWN ? "known" : "unknown") << " ("
                << static_cast<int>(id.type) << ": " << ProductMeaning(id.type) << ")\n";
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
    // The ODM type is printed as a number, so a value without a name in the enumeration shows up
    // as well.
    console.out << "ODM type      " << static_cast<unsigned>(id.odm) << "\n";
  } else {
    console.out << "query failed (no valid application-information reply)\n";
    console.out << "ODM type      unknown (from the application-information reply)\n";
  }
}

// The top-level sections productType, deviceInfo and appInfo are present in every document, each
// with an "ok" field; their values are added only when it is true. Without a product reply
// productId is null, and productIdHex and blockKiB are absent.
Json ToJson(const std::string& device, const Identity& id) {
  Json doc = {{"schema", 1}, {"event", "info"}};
  doc["device"] = device;
  if (id.product) {
    doc["productId"] = id.product->productId;
    doc["productIdHex"] = Hex(id.product->productId);
    doc["blockKiB"] = {{"1", id.product->blockKiB1}, {"2", id.product->blockKiB2}};
  } else {
    doc["productId"] = nullptr;
  }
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

// The device the user named, or the one device present; never a guess among several.
int ChooseInfoDevice(const InfoOptions& options, Output& output, std::string& device) {
  // Returns -1 with the device path set, or the exit code of an error already reported. The usage
  // checks come first, so contradictory options are refused without looking at the system's
  // devices.
  if (options.devices.size() > 1)
    return output.Error(EXIT_USAGE, "bad arguments", "info takes one --device");
  if (!options.devices.empty() && !options.serial.empty()) {
    return output.Error(EXIT_USAGE, "bad arguments", "give either --device or --serial, not both");
  }
  // Checked even when --device makes the filters irrelevant. Since every value has parsed here,
  // the filter loop further down can dereference the result without another test.
  for (const std::string& match : options.match) {
    if (!ParseUsbId(match))
      return output.Error(EXIT_USAGE, "bad arguments",
                          "--match takes VID:PID in hex, not '" + match + "'");
  }
  // A named path is taken without checking that it is present. A missing device shows up later as
  // a failed open, which RunInfo turns into EXIT_NO_DEVICE.
  if (!options.devices.empty()) {
    if (const auto problem = SimSettingProblem(options.devices.front())) {
      return output.Error(EXIT_USAGE, "bad arguments", *problem);
    }
    device = options.devices.front();
    return -1;
  }
  std::unique_ptr<discovery::DeviceDiscovery> finder = discovery::OpenDiscovery();
  if (!finder)
    return output.Error(EXIT_USAGE, "no device given", "use --device PATH or set VELORA_DEVICE");
  discovery::DiscoveryFilter filter;
  for (const std::string& match : options.match) filter.match.push_back(*ParseUsbId(match));
  finder->SetFilter(std::move(filter));
  std::vector<discovery::DeviceInterface> present;
  // A list that cannot be read is kept apart from an empty one: this exits with EXIT_FAILED, while
  // finding no device exits with EXIT_NO_DEVICE.
  if (!finder->ListPresent(present)) {
    return output.Error(EXIT_FAILED, "cannot list devices",
                        "the system's device list cannot be had");
  }
  const DeviceChoice choice = ChooseDevices({{}, options.serial, false}, present);
  if (choice.kind == DeviceChoice::Kind::None) {
    return output.Error(EXIT_NO_DEVICE, "no bootloader device found",
                        "connect a device in upgrade mode");
  }
  if (choice.kind == DeviceChoice::Kind::Ambiguous) {
    Json list = Json::array();
    std::string text;
    for (const DeviceIdentity& d : choice.devices) {
      list.push_back({{"device", d.path}, {"serial", d.serial}});
      text += "\n  " + d.path + "  serial " + (d.serial.empty() ? std::string("(none)") : d.serial);
    }
    // With --json the devices travel as data in the extra object, so the message leaves out the
    // readable list. As text, each device gets a line of its own under the message.
    return output.Error(
        EXIT_USAGE, "more than one bootloader device found",
        "choose one with --device PATH or --serial SERIAL" + (output.Json() ? std::string() : text),
        Json{{"devices", list}});
  }
  // The cases without a device and with several have returned above, so this relies on the
  // remaining kinds carrying at least one device.
  device = choice.devices.front().path;
  return -1;
}

// Chooses the device, opens a context for it, runs the queries and prints what came back. The
// result is printed even when every query failed, and the error follows it, so a --json reader
// gets the info object in both cases.
int RunInfo(const InfoOptions& options, Console& console) {
  Output output(console, "info", options.json, false);
  std::string device;
  if (const int code = ChooseInfoDevice(options, output, device); code >= 0) return code;
  // Clears a failure that an earlier call on this thread, such as discovery, may have left.
  // Otherwise the explanation below could name a cause that has nothing to do with the queries.
  ForgetThreadDriverFailure();
  UpgradeContext context;
  std::string error;
  if (!context.Open(device, {}, nullptr, nullptr, error))
    return output.Error(EXIT_USAGE, "bad arguments", error);
  const Identity id = QueryIdentity(context.Get(), device);
  if (options.json) {
    console.out << JsonLine(ToJson(device, id)) << "\n";
  } else {
    PrintText(device, id, console);
  }
  // The error is for a device that answered none of the four queries; a single answer is enough to
  // avoid it.
  if (!id.product && !id.typeOk && !id.infoOk && !id.appOk) {
    // The queries ran on this thread: the last one's failure says why.
    const std::optional<DriverFailure> failure = TakeThreadDriverFailure();
    std::string why;
    if (failure) {
      // The explanation falls back in steps: advice the user can act on, then the general text for
      // the fault, then the question about the connection when no failure was recorded.
      why = ExplainDriverFailure(*failure);
      if (why.empty()) why = FaultText(*failure);
    }
    // A named device that is not there is no device found, as when none is present.
    const bool absent = failure && failure->stage == DriverFailure::Stage::Open &&
                        (failure->error == DRIVER_ERROR_FILE_NOT_FOUND ||
                         failure->error == DRIVER_ERROR_DEVICE_NOT_CONNECTED);
    return output.Error(absent ? EXIT_NO_DEVICE : EXIT_FAILED,
                        "the device " + PrintableText(device) + " could not be queried",
                        why.empty() ? "is it connected and in upgrade mode?" : why);
  }
  // At least one query succeeded by now, so this means a partial result. It brings a warning, but
  // the exit code stays EXIT_OK; scripts that need a certain value must check its "ok" field or,
  // for the product id, test for null.
  if (!id.product || !id.typeOk || !id.infoOk || !id.appOk) {
    Json warning = JsonEvent("warning");
    warning["kind"] = "queries-failed";
    warning["message"] = "some queries failed";
    output.Warning(warning, "some queries failed");
  }
  return EXIT_OK;
}

}  // namespace

CommandRun AddInfoCommand(CLI::App& command) {
  // Shared with the returned function, because the parser fills the options after this function
  // has ended.
  auto options = std::make_shared<InfoOptions>();
  command.description("Show the device's product id, texts and ODM type");
  AddDeviceOptions(command, options->devices, options->serial, options->match);
  command.add_flag("--json", options->json, "One JSON object instead of text");
  return [options](Console& console) {
    // Read when the command runs and not at setup, so the options from the command line are
    // already known.
    TakeDeviceFromEnvironment(options->devices, options->serial);
    return RunInfo(*options, console);
  };
}

}  // namespace velora::cli
