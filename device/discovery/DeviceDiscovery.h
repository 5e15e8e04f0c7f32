// The discovery seam: which bootloader device interfaces are present right now, and word of
// each arrival and removal.
//
// The main dialog asks it for the present interfaces of the DFU class each time it rebuilds
// its device list; the command line lists, chooses and waits for devices through it.
// Back-ends: SetupApiDiscovery (the platform's device-setup interface, Windows only),
// a libusb back-end (Linux), and SimulatedDiscovery (simulated bootloaders, for the demo,
// the command line without hardware, and tests).
//
// Thread rules: a back-end is used by one thread at a time, except Wake(), which any thread
// may call at any time.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velora::discovery {

// A USB vendor and product id pair, as given to --match VID:PID.
struct UsbId {
  std::uint16_t vid = 0;
  std::uint16_t pid = 0;
  friend bool operator==(const UsbId&, const UsbId&) = default;
};

// One present device interface. Every field but `path` may be unknown to a back-end: texts
// are then empty and numbers 0 (interfaceNumber -1).
struct DeviceInterface {
  std::wstring path;                        // interface path, as the transport opens it
  std::optional<std::wstring> description;  // the device's description; none when unreadable
  UsbId id;                                 // USB vendor and product id
  std::wstring manufacturer;                // USB string descriptors; empty when unreadable
  std::wstring product;
  std::wstring serial;
  std::uint8_t bus = 0;  // USB bus number
  // The USB device address: the bus gives a new one at every connection, so that a board
  // replaced by another between two listings is still told from it. 0 when unknown.
  std::uint8_t address = 0;
  std::string portChain;  // "1-4.2": bus and physical port chain, as sysfs names it
  // Where the path does not name the socket (Windows: it names the device), a name of the
  // socket that --device also accepts: the device's location path. Empty elsewhere.
  std::string socket;
  int interfaceNumber = -1;  // the bootloader's interface number
};

// Which devices a listing reports: by default every interface of the bootloader class;
// `match` adds devices by id (a USB back-end lists their bootloader-class interfaces, or
// interface 0 when they have none).
struct DiscoveryFilter {
  std::vector<UsbId> match;
};

// What WaitForChange saw.
enum class WaitResult {
  Changed,   // an arrival or removal may have happened: list again
  TimedOut,  // the time-out passed without one
  Woken,     // Wake() was called
  Failed,    // the back-end cannot deliver notifications (ListPresent still works)
};

class DeviceDiscovery {
 public:
  virtual ~DeviceDiscovery() = default;

  // Fills `present` (emptied first) with the present interfaces of the DFU class, in the
  // order the platform reports them. An interface whose path cannot be read is left out.
  // Returns false, with `present` empty, when the set of present devices cannot be had.
  // Does not block beyond the platform query; opens no device.
  virtual bool ListPresent(std::vector<DeviceInterface>& present) = 0;

  // Narrows or widens what ListPresent reports (see DiscoveryFilter). Back-ends that know no
  // USB ids ignore `match`.
  virtual void SetFilter(DiscoveryFilter filter) { m_filter = std::move(filter); }

  // Blocks until the platform reports an arrival or removal (hot-plug, not polling the
  // devices), `timeout` passes, or Wake() is called. A change may be reported that turns out
  // not to alter the listing; callers list again and compare. A back-end that cannot watch
  // (optional entry) answers Failed at once.
  virtual WaitResult WaitForChange(std::chrono::milliseconds /*timeout*/) {
    return WaitResult::Failed;
  }

  // Ends a WaitForChange in progress (or the next one) with WaitResult::Woken. Safe from any
  // thread. Optional together with WaitForChange.
  virtual void Wake() {}

 protected:
  const DiscoveryFilter& Filter() const { return m_filter; }

 private:
  DiscoveryFilter m_filter;
};

// The form in which the device list stores an interface path: ASCII letters upper-cased,
// every other character kept.
std::wstring UpperCasePath(std::wstring_view path);

}  // namespace velora::discovery
