// velora info: the device's identity, read through one open of the device.
#include <memory>
#include <ostream>

#include <CLI/CLI.hpp>

#include "cli/common/Commands.h"
#include "cli/common/JsonEvents.h"
#include "cli/common/Numbers.h"
#include "cli/common/Output.h"
#include "cli/common/UpgradeContext.h"
#include "cli/devices/DeviceChoice.h"
#include "cli/devices/DeviceOptions.h"
#include "cli/devices/DeviceText.h"
#include "cli/devices/SimPathCheck.h"
#include "device/discovery/DeviceDiscovery.h"
#include "device/discovery/OpenDiscovery.h"
#include "engine/DriverFailureText.h"
#include "engine/IdentityQueries.h"
#include "station/Json.h"
#include "station/RunResult.h"

namespace velora::cli {
namespace {

// The parser writes into this through plain references, so it lives on the heap, shared with the
// returned run. ChooseInfoDevice sorts out combinations that make no sense, not the parser.
struct InfoOptions {
  std::vector<std::string> devices;  // --device, else VELORA_DEVICE; at most one
  // Empty means not given. It cannot be combined with a device path.
  std::string serial;
  // VID:PID texts. They narrow the search when no device is named, but a malformed one is refused
  // in either case.
  std::vector<std::string> match;
  bool json = false;
};

// Wording for the messages. Nothing compares against it: ProductTypeOf decides whether a product
// is the known one, so the two have to be kept in step by hand.
constexpr const char* KNOWN_PRODUCT = "0xAABB0011";

std::string ProductMeaning(DeviceProductType type) {
  return type == DEVICE_PRODUCT_KNOWN
             ? std::string("the device reports product ") + KNOWN_PRODUCT
             : std::string("the device reports a product other than ") + KNOWN_PRODUCT;
}

// Prints the same five rows whatever failed: a missing reply puts its reason in the row, so a
// reader can rely on the layout. The device's own texts go through PrintableDeviceText before they
// reach the terminal.
void PrintText(const std::string& device, const IdentityReport& id, Console& console) {
  console.out << "device        " << PrintableText(device) << "\n";
  console.out << "product id    ";
  if (id.product) {
    console.out << Hex(id.product->productId) << " (" << id.product->productId << "), write blocks "
                << id.product->blockKiB1 << " KiB (area 1), " << id.product->blockKiB2
                << " KiB (area 2)\n";
  } else {
    console.out << "query failed (no valid product reply)\n";
  }
  // Derived from the same reply as the product id, so these two rows succeed or fail together.
  console.out << "product type  ";
  if (id.product) {
    const DeviceProductType type = ProductTypeOf(*id.product);
    console.out << (type == DEVICE_PRODUCT_KNOWN ? "known" : "unknown") << " ("
                << static_cast<int>(type) << ": " << ProductMeaning(type) << ")\n";
  } else {
    console.out << "query failed (no valid product reply)\n";
  }
  console.out << "device info   ";
  if (id.deviceInfoOk) {
    // The length is sizeof the member, which is right only while the texts are arrays within the
    // report. A pointer there would still compile and give the size of the pointer.
    console.out << "\"" << PrintableDeviceText(id.deviceInfo32, sizeof id.deviceInfo32) << "\", \""
                << PrintableDeviceText(id.deviceInfo8, sizeof id.deviceInfo8) << "\"\n";
  } else {
    console.out << "query failed (no valid device-information reply)\n";
  }
  console.out << "application   ";
  if (id.appInfoOk) {
    console.out << "\"" << PrintableDeviceText(id.appInfo32, sizeof id.appInfo32) << "\"\n";
    // The cast makes the value print as digits; a byte-sized type would otherwise go to the stream
    // as a character.
    console.out << "ODM type      " << static_cast<unsigned>(id.odmType) << "\n";
  } else {
    console.out << "query failed (no valid application-information reply)\n";
    console.out << "ODM type      unknown (from the application-information reply)\n";
  }
}

// Builds the JSON twin of PrintText. The parts productType, deviceInfo and appInfo are present
// even after a failure, with "ok" false and no further fields. For a missing product reply
// productId is null, while productIdHex and blockKiB are left out.
Json ToJson(const std::string& device, const IdentityReport& id) {
  Json doc = {{"schema", 1}, {"event", "info"}};
  doc["device"] = device;
  if (id.product) {
    doc["productId"] = id.product->productId;
    doc["productIdHex"] = Hex(id.product->productId);
    doc["blockKiB"] = {{"1", id.product->blockKiB1}, {"2", id.product->blockKiB2}};
  } else {
    doc["productId"] = nullptr;
  }
  Json product = {{"ok", id.product.has_value()}};
  if (id.product) {
    const DeviceProductType type = ProductTypeOf(*id.product);
    product["value"] = static_cast<int>(type);
    product["known"] = type == DEVICE_PRODUCT_KNOWN;
    product["meaning"] = ProductMeaning(type);
  }
  doc["productType"] = product;
  Json info = {{"ok", id.deviceInfoOk}};
  if (id.deviceInfoOk) {
    info["text1"] = PrintableDeviceText(id.deviceInfo32, sizeof id.deviceInfo32);
    info["text2"] = PrintableDeviceText(id.deviceInfo8, sizeof id.deviceInfo8);
  }
  doc["deviceInfo"] = info;
  Json app = {{"ok", id.appInfoOk}};
  if (id.appInfoOk) {
    app["text"] = PrintableDeviceText(id.appInfo32, sizeof id.appInfo32);
    app["odmType"] = static_cast<unsigned>(id.odmType);
  }
  doc["appInfo"] = app;
  return doc;
}

// The device the user named, or the one device present; never a guess among several.
int ChooseInfoDevice(const InfoOptions& options, Output& output, std::string& device) {
  if (options.devices.size() > 1)
    return output.Error(EXIT_USAGE, "bad arguments", "info takes one --device");
  if (!options.devices.empty() && !options.serial.empty()) {
    return output.Error(EXIT_USAGE, "bad arguments", "give either --device or --serial, not both");
  }
  // Parsed here just to refuse bad texts early, before a device is named or searched for. The
  // later loop dereferences ParseUsbId without a test because of this pass.
  for (const std::string& match : options.match) {
    if (!ParseUsbId(match))
      return output.Error(EXIT_USAGE, "bad arguments",
                          "--match takes VID:PID in hex, not '" + match + "'");
  }
  // A named device skips discovery altogether, so it works on a system where discovery cannot be
  // opened and need not appear in the listing.
  if (!options.devices.empty()) {
    if (const auto problem = SimSettingProblem(options.devices.front())) {
      return output.Error(EXIT_USAGE, "bad arguments", *problem);
    }
    device = options.devices.front();
    // -1 is no exit code but means that a device was chosen. RunInfo treats 0 and above as the end
    // of the run, so this has to stay negative.
    return -1;
  }
  // Without discovery the user can still name a path, hence a usage error with that advice and not
  // a failure.
  std::unique_ptr<discovery::DeviceDiscovery> finder = discovery::OpenDiscovery();
  if (!finder)
    return output.Error(EXIT_USAGE, "no device given", "use --device PATH or set VELORA_DEVICE");
  discovery::DiscoveryFilter filter;
  for (const std::string& match : options.match) filter.match.push_back(*ParseUsbId(match));
  // The filter has to be set before ListPresent, whose result it is meant to narrow.
  finder->SetFilter(std::move(filter));
  std::vector<discovery::DeviceInterface> present;
  if (!finder->ListPresent(present)) {
    return output.Error(EXIT_FAILED, "cannot list devices",
                        "the system's device list cannot be had");
  }
  // A named device has returned above, so the choice rests on the serial, if given, and the
  // listing.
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
    // In JSON mode the candidates travel in the "devices" array, so the hint leaves out the text
    // list that would repeat them.
    return output.Error(
        EXIT_USAGE, "more than one bootloader device found",
        "choose one with --device PATH or --serial SERIAL" + (output.Json() ? std::string() : text),
        Json{{"devices", list}});
  }
  // Whatever is neither None nor Ambiguous is taken to hold at least one device. A new kind that
  // can come with an empty list needs its own branch above, as front() on an empty list is
  // undefined.
  device = choice.devices.front().path;
  return -1;
}

// Chooses the device, turns its name into the engine's path, queries it, prints the report and
// only then judges it. So even a run that ends in an error has first shown which queries failed.
int RunInfo(const InfoOptions& options, Console& console) {
  Output output(console, "info", options.json, false);
  std::string device;
  if (const int code = ChooseInfoDevice(options, output, device); code >= 0) return code;
  std::wstring path;
  std::string error;
  if (!ToContextDevicePath(device, path, error))
    return output.Error(EXIT_USAGE, "bad arguments", error);
  const IdentityReport id = ReadIdentity(path.c_str());
  if (options.json) {
    console.out << JsonLine(ToJson(device, id)) << "\n";
  } else {
    PrintText(device, id, console);
  }
  if (id.AllFailed()) {
    // What the transport met says why, in the words and the exit code a run would give.
    const std::string message = "the device " + PrintableText(device) + " could not be queried";
    // Without a recorded transport failure there is no fault to name, so the error is the general
    // one. With one, the fault picks both the exit code and the "fault" word.
    if (!id.failure)
      return output.Error(EXIT_FAILED, message, "is it connected and in upgrade mode?");
    const TransportFault fault = FaultOf(*id.failure);
    return output.Error(station::ExitCodeOfDeviceFault(fault), message, FaultText(*id.failure),
                        Json{{"fault", FaultWord(fault)}});
  }
  // Some replies are enough for success: the run warns and still returns EXIT_OK. A script that
  // needs a particular value has to look at that part's "ok", not at the exit code.
  if (id.AnyFailed()) {
    Json warning = JsonEvent("warning");
    warning["kind"] = "queries-failed";
    warning["message"] = "some queries failed";
    if (id.failure) warning["fault"] = FaultWord(FaultOf(*id.failure));
    output.Warning(warning, "some queries failed");
  }
  return EXIT_OK;
}

}  // namespace

// The returned run holds a share of the options, which keeps them alive after this function ends.
// The caller has to keep that run until parsing is over, since the parser still refers to them.
CommandRun AddInfoCommand(CLI::App& command) {
  auto options = std::make_shared<InfoOptions>();
  command.description("Show the device's product id, texts and ODM type");
  AddDeviceOptions(command, options->devices, options->serial, options->match);
  command.add_flag("--json", options->json, "One JSON object instead of text");
  return [options](Console& console) {
    // Done in the run and not at set-up, because only after parsing is it known whether the
    // command line named a device or serial.
    TakeDeviceFromEnvironment(options->devices, options->serial);
    return RunInfo(*options, console);
  };
}

}  // namespace velora::cli
