// velora list: the present bootloader devices, once or (--watch) as they arrive and leave.
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>

#include <CLI/CLI.hpp>

#include "cli/Commands.h"
#include "cli/DeviceChoice.h"
#include "cli/DeviceListing.h"
#include "cli/DeviceOptions.h"
#include "cli/Interrupts.h"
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

// A wait is ended by hot-plug events or Ctrl-C; the time-out only bounds one sleep.
constexpr std::chrono::hours WATCH_SLEEP{1};

// A removal shows the path alone. An arrival adds the id and those texts that are not empty: path
// P, id I, no manufacturer, product Boot and serial 7 give "+ P  I  Boot  serial 7".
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

// Prints removals before arrivals, so a path that appears in both lists is seen to go before it
// comes back. With nothing changed it prints no line.
void PrintChange(const ListingChange& change, bool json, std::ostream& out) {
  for (const DeviceInterface& device : change.removed) {
    if (json) {
      out << JsonLine({{"event", "removed"}, {"path", DeviceToJson(device)["path"]}}) << "\n";
    } else {
      out << WatchLine('-', device) << "\n";
    }
  }
  for (const DeviceInterface& device : change.arrived) {
    if (json) {
      Json line = {{"event", "arrived"}};
      line.update(DeviceToJson(device));
      out << JsonLine(line) << "\n";
    } else {
      out << WatchLine('+', device) << "\n";
    }
  }
  // Without the flush a script reading through a pipe would see a change only when the stream's
  // buffer fills.
  out << std::flush;
}

// Ctrl-C wakes the discovery's wait from the interrupt thread; it may come before the
// discovery exists, which is started only after the signals are taken over.
class WatchStop {
 public:
  // Runs on the interrupt thread. The lock is held across Wake, so Attach(nullptr) cannot return
  // while the pointer is still in use here.
  void Stop() {
    std::lock_guard guard(m_lock);
    m_stopped = true;
    if (m_discovery != nullptr) m_discovery->Wake();
  }
  void Attach(DeviceDiscovery* discovery) {
    std::lock_guard guard(m_lock);
    m_discovery = discovery;
    // A stop that came while no discovery was attached could wake nothing, so it is passed on now.
    if (m_stopped && discovery != nullptr) discovery->Wake();
  }
  bool Stopped() {
    std::lock_guard guard(m_lock);
    return m_stopped;
  }

 private:
  std::mutex m_lock;
  bool m_stopped = false;
  DeviceDiscovery* m_discovery = nullptr;
};

// Each round takes a full listing and prints its difference from the last one, so the wait only
// has to say that something changed, not what. `shown` starts empty, which makes the first round
// print the devices already present as arrivals.
int Watch(DeviceDiscovery& discovery, WatchStop& stop, const ListOptions& options,
          Console& console) {
  std::vector<DeviceInterface> shown;
  for (;;) {
    std::vector<DeviceInterface> present;
    if (!discovery.ListPresent(present)) {
      console.err << "velora list: the present devices cannot be listed\n";
      return EXIT_FAILED;
    }
    PrintChange(CompareListings(shown, present), options.json, console.out);
    shown = std::move(present);

    WaitResult result = WaitResult::TimedOut;
    // A time-out alone goes back to sleep without a new listing. Other results, or a stop, leave
    // the loop.
    while (result == WaitResult::TimedOut && !stop.Stopped()) {
      result = discovery.WaitForChange(WATCH_SLEEP);
    }
    // Tested before the result, so a Ctrl-C that coincides with a failed wait still ends with
    // EXIT_OK.
    if (stop.Stopped()) return EXIT_OK;  // Ctrl-C is how a watch ends
    if (result == WaitResult::Failed) {
      console.err
          << "velora list: this system gives no word of devices arriving and leaving; --watch "
             "cannot run here\n";
      return EXIT_FAILED;
    }
  }
}

// Checks the --match texts before it starts anything, then either hands over to Watch or prints
// one listing.
int RunList(const ListOptions& options, Console& console) {
  discovery::DiscoveryFilter filter;
  for (const std::string& text : options.match) {
    const std::optional<discovery::UsbId> id = ParseUsbId(text);
    if (!id) {
      console.err << "velora list: --match " << text
                  << ": expected VID:PID in hex, e.g. 1209:0001\n";
      return EXIT_USAGE;
    }
    filter.match.push_back(*id);
  }

  // Before discovery starts threads of its own, so that they inherit the blocked signals.
  WatchStop stop;
  // Declared after `stop` and so destroyed before it: the listener uses `stop` by reference, and
  // the interrupt thread must be finished before that object goes. Without --watch it stays empty
  // and Ctrl-C keeps its usual effect.
  std::optional<Interrupts> interrupts;
  if (options.watch) interrupts.emplace([&stop](int) { stop.Stop(); });

  const std::unique_ptr<DeviceDiscovery> discovery = discovery::OpenDiscovery();
  if (!discovery) {
    console.err << "velora list: device discovery cannot start (with "
                << discovery::SIM_DEVICES_VARIABLE
                << " set, this program must be built with the simulator)\n";
    return EXIT_FAILED;
  }
  discovery->SetFilter(std::move(filter));
  if (options.watch) {
    stop.Attach(discovery.get());
    const int code = Watch(*discovery, stop, options, console);
    // The discovery is destroyed before `interrupts`, so a late Ctrl-C can still call Stop.
    // Detaching first keeps it from waking a discovery that is gone.
    stop.Attach(nullptr);
    return code;
  }

  std::vector<DeviceInterface> present;
  if (!discovery->ListPresent(present)) {
    console.err << "velora list: the present devices cannot be listed\n";
    return EXIT_FAILED;
  }
  if (options.json) {
    // Starts as an array, so a script gets [] and not null when no device is present.
    Json array = Json::array();
    for (const DeviceInterface& device : present) array.push_back(DeviceToJson(device));
    console.out << JsonLine(array) << "\n";
  } else {
    console.out << DeviceTable(present, console.outIsTerminal);
    if (present.empty() && console.outIsTerminal) console.out << "(no bootloader device found)\n";
  }
  return EXIT_OK;
}

}  // namespace

// The parser fills the options through references after this function has returned, and the
// returned function reads them later still. The shared pointer captured by that function keeps
// them alive for both.
CommandRun AddListCommand(CLI::App& command, std::vector<std::string>& /*args*/) {
  auto options = std::make_shared<ListOptions>();
  command.description("List the bootloader devices present (class 0xFE/0x01 interfaces)");
  command.add_flag("--json", options->json,
                   "One JSON array of objects (with --watch: one object per line)");
  AddMatchOption(command, options->match);
  command.add_flag(
      "--watch", options->watch,
      "Keep running: '+ PATH ...' on each arrival, '- PATH' on each removal, until Ctrl-C");
  return [options](Console& console) { return RunList(*options, console); };
}

}  // namespace velora::cli
