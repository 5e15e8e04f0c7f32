// velora list: the present bootloader devices, once or (--watch) as they arrive and leave.
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>

#include <CLI/CLI.hpp>

#include "cli/common/Commands.h"
#include "cli/common/Interrupts.h"
#include "cli/common/JsonEvents.h"
#include "cli/common/Output.h"
#include "cli/devices/DeviceChoice.h"
#include "cli/devices/DeviceListing.h"
#include "cli/devices/DeviceOptions.h"
#include "device/discovery/OpenDiscovery.h"

namespace velora::cli {
namespace {

using discovery::DeviceDiscovery;
using discovery::DeviceInterface;
using discovery::WaitResult;

struct ListOptions {
  bool json = false;
  std::vector<std::string> match;  // VID:PID texts, each adding devices by id
  bool watch = false;              // keep running and print arrivals and removals
};

constexpr const char* CANNOT_LIST = "the present devices cannot be listed";

// A wait is ended by hot-plug events or Ctrl-C; the time-out only bounds one sleep.
constexpr std::chrono::hours WATCH_SLEEP{1};

// Builds one line of the text output. A removal gives just the path; an arrival adds the id and
// whichever texts are not empty, e.g. "+ PATH  ID  PRODUCT  serial S" for a device without a
// manufacturer text. Fields are therefore not at fixed positions.
std::string WatchLine(char sign, const DeviceInterface& device) {
  if (sign == '-') return "- " + FieldsOf(device).path;
  const DeviceFields f = FieldsOf(device);
  std::string line = "+ " + f.path + "  " + f.id;
  for (const std::string* text : {&f.manufacturer, &f.product}) {
    if (!text->empty()) line += "  " + *text;
  }
  if (!f.serial.empty()) line += "  serial " + f.serial;
  return line;
}

// Removals go first, so if one change holds the same path in both lists, it reads as leaving and
// then coming back.
void PrintChange(const ListingChange& change, Output& output) {
  for (const DeviceInterface& device : change.removed) {
    Json line = JsonEvent("removed");
    // A removal event carries the path alone, which is what ties it to the earlier arrival.
    line["path"] = DeviceToJson(device)["path"];
    output.Outcome(line, WatchLine('-', device));
  }
  for (const DeviceInterface& device : change.arrived) {
    Json line = JsonEvent("arrived");
    line.update(DeviceToJson(device));
    output.Outcome(line, WatchLine('+', device));
  }
}

// Ctrl-C wakes the discovery's wait from the interrupt thread; it may come before the
// discovery exists, which is started only after the signals are taken over.
class WatchStop {
 public:
  // The flag and the pointer change under one lock, so no stop is lost. If Stop comes before
  // Attach, the flag stays set and Attach does the waking; if it comes after, the pointer is there
  // and Stop does it.
  void Stop() {
    std::lock_guard guard(m_lock);
    m_stopped = true;
    if (m_discovery != nullptr) m_discovery->Wake();
  }
  // Passing nullptr detaches. The lock makes that wait for a Stop that is just calling Wake, so
  // the discovery may be destroyed once this returns.
  void Attach(DeviceDiscovery* discovery) {
    std::lock_guard guard(m_lock);
    m_discovery = discovery;
    if (m_stopped && discovery != nullptr) discovery->Wake();
  }
  bool Stopped() {
    std::lock_guard guard(m_lock);
    return m_stopped;
  }

 private:
  std::mutex m_lock;
  bool m_stopped = false;
  // Not owned; RunList holds the discovery and detaches it before it goes away.
  DeviceDiscovery* m_discovery = nullptr;
};

// Each pass lists the devices anew and prints the difference from the last listing. As `shown`
// starts empty, the first pass reports the devices already present as arrivals: with A and B
// plugged in it prints two "+" lines, and unplugging A later prints one "-" line.
int Watch(DeviceDiscovery& discovery, WatchStop& stop, Output& output) {
  std::vector<DeviceInterface> shown;
  for (;;) {
    std::vector<DeviceInterface> present;
    if (!discovery.ListPresent(present)) {
      return output.Error(EXIT_FAILED, CANNOT_LIST, "the system's device list cannot be had");
    }
    PrintChange(CompareListings(shown, present), output);
    shown = std::move(present);

    // Starting from TimedOut lets the loop run at least once unless a stop is already pending. A
    // time-out goes back to waiting without a new listing.
    WaitResult result = WaitResult::TimedOut;
    while (result == WaitResult::TimedOut && !stop.Stopped()) {
      result = discovery.WaitForChange(WATCH_SLEEP);
    }
    // Tested before the result, so a wait that fails while Ctrl-C comes in still ends the watch as
    // a success.
    if (stop.Stopped()) return EXIT_OK;  // Ctrl-C is how a watch ends
    if (result == WaitResult::Failed) {
      return output.Error(EXIT_FAILED, "--watch cannot run here",
                          "this system gives no word of devices arriving and leaving");
    }
  }
}

int RunList(const ListOptions& options, Console& console) {
  Output output(console, "list", options.json, false);
  discovery::DiscoveryFilter filter;
  for (const std::string& text : options.match) {
    const std::optional<discovery::UsbId> id = ParseUsbId(text);
    if (!id) {
      return output.Error(EXIT_USAGE, "bad arguments",
                          "--match " + text + ": expected VID:PID in hex, e.g. 1209:0001");
    }
    filter.match.push_back(*id);
  }

  // Before discovery starts threads of its own, so that they inherit the blocked signals.
  WatchStop stop;
  // Declared after `stop`, which the handler refers to, and so destroyed before it. The discovery
  // is declared later still and goes first, while the handler can still run; that is why the
  // pointer is detached below.
  std::optional<Interrupts> interrupts;
  if (options.watch) interrupts.emplace([&stop](int) { stop.Stop(); });

  const std::unique_ptr<DeviceDiscovery> discovery = discovery::OpenDiscovery();
  if (!discovery) {
    return output.Error(EXIT_FAILED, "device discovery cannot start",
                        std::string("with ") + discovery::SIM_DEVICES_VARIABLE +
                            " set, this program must be built with the simulator");
  }
  discovery->SetFilter(std::move(filter));
  if (options.watch) {
    stop.Attach(discovery.get());
    const int code = Watch(*discovery, stop, output);
    // Watch has several ways out, and all of them pass here before the discovery is destroyed.
    stop.Attach(nullptr);
    return code;
  }

  std::vector<DeviceInterface> present;
  if (!discovery->ListPresent(present)) {
    return output.Error(EXIT_FAILED, CANNOT_LIST, "the system's device list cannot be had");
  }
  if (options.json) {
    Json list = JsonEvent("list");
    list["devices"] = Json::array();
    for (const DeviceInterface& device : present) list["devices"].push_back(DeviceToJson(device));
    // With no device present the array is empty and the run still succeeds, so a script should
    // count the entries.
    output.Outcome(list, "");
  } else {
    console.out << DeviceTable(present, console.outIsTerminal);
    // The hint is for people at a terminal; piped output does not get it, so that it is not taken
    // for a device row.
    if (present.empty() && console.outIsTerminal) console.out << "(no bootloader device found)\n";
  }
  return EXIT_OK;
}

}  // namespace

CommandRun AddListCommand(CLI::App& command) {
  auto options = std::make_shared<ListOptions>();
  command.description("List the bootloader devices present (class 0xFE/0x01 interfaces)");
  command.add_flag("--json", options->json,
                   "One JSON object holding the devices (with --watch: one object per arrival "
                   "and removal, a line each)");
  AddMatchOption(command, options->match);
  command.add_flag(
      "--watch", options->watch,
      "Keep running: '+ PATH ...' on each arrival, '- PATH' on each removal, until Ctrl-C");
  // The captured pointer keeps the options alive for the parser as well as for the run.
  return [options](Console& console) { return RunList(*options, console); };
}

}  // namespace velora::cli
