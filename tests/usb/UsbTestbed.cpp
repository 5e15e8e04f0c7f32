/*
 * Puts emulated USB devices into a umockdev testbed and plays the kernel's side of usbfs for them.
 * Adding a device builds its descriptors, attaches an ioctl handler when it has a simulator, and
 * then announces it through sysfs text. From there on, requests arrive at the handler on
 * umockdev's thread: a submitted URB is logged, answered from the descriptors or the simulator,
 * and queued until the client reaps it. The test thread changes the same node through its gone and
 * hold flags, so both sides take the node's lock.
 */
#include "tests/usb/UsbTestbed.h"

#include <gtest/gtest.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <umockdev.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "device/protocol/DriverProtocol.h"
#include "sim/Simulator.h"

namespace velora::usb::test {
namespace {

constexpr std::uint8_t GET_DESCRIPTOR = 6;
// A control URB's buffer starts with this setup packet and the data stage follows it, so the
// buffer is 8 bytes longer than the data.
constexpr std::size_t SETUP_SIZE = 8;

// Returns the 18-byte device descriptor followed by the configuration descriptor, with no gap.
// SubmitControl splits the bytes at offset 18, so that layout must stay. Multi-byte fields are
// little-endian: vid 0x1209 is stored as 0x09, 0x12.
std::vector<std::uint8_t> MakeDescriptors(const EmulatedDevice& device) {
  std::vector<std::uint8_t> d = {18,
                                 1,
                                 0x00,
                                 0x02,
                                 device.deviceClass,
                                 0,
                                 0,
                                 64,
                                 static_cast<std::uint8_t>(device.vid),
                                 static_cast<std::uint8_t>(device.vid >> 8),
                                 static_cast<std::uint8_t>(device.pid),
                                 static_cast<std::uint8_t>(device.pid >> 8),
                                 0x00,
                                 0x01,
                                 1,
                                 2,
                                 3,
                                 1};
  // The total covers the configuration header and its interface descriptors, which have no
  // endpoints: one interface gives 9 + 9 = 18, two give 27.
  const std::size_t total = 9 + 9 * device.interfaces.size();
  const std::vector<std::uint8_t> config = {9,
                                            2,
                                            static_cast<std::uint8_t>(total),
                                            static_cast<std::uint8_t>(total >> 8),
                                            static_cast<std::uint8_t>(device.interfaces.size()),
                                            1,
                                            0,
                                            0x80,
                                            50};
  d.insert(d.end(), config.begin(), config.end());
  for (const EmulatedInterface& itf : device.interfaces) {
    const std::vector<std::uint8_t> bytes = {
        9, 4, itf.number, 0, 0, itf.interfaceClass, itf.subclass, 0, 0};
    d.insert(d.end(), bytes.begin(), bytes.end());
  }
  return d;
}

std::string Hex(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  // Two hex digits and the terminator need three chars; the zero padding keeps each byte two
  // digits wide, so 9 becomes "09".
  char pair[4];
  for (const std::uint8_t b : bytes) {
    std::snprintf(pair, sizeof pair, "%02x", b);
    text += pair;
  }
  return text;
}

// The bus is the number before the dash: "1-1.3" gives 1. std::stoi throws when the chain doesn't
// start with a number.
int BusOf(const std::string& portChain) {
  return std::stoi(portChain.substr(0, portChain.find('-')));
}

// The sysfs path: every hub of the chain is a folder above the device, as the kernel has it.
std::string SysfsPath(const std::string& portChain) {
  std::string path = "/devices/usb" + std::to_string(BusOf(portChain));
  // Each dot ends the name of one hub, so "1-1.3" gives /devices/usb1/1-1/1-1.3, while "1-2" has
  // no dot and sits directly under usb1.
  for (std::size_t dot = portChain.find('.'); dot != std::string::npos;
       dot = portChain.find('.', dot + 1)) {
    path += "/" + portChain.substr(0, dot);
  }
  return path + "/" + portChain;
}

}  // namespace

// One emulated device node; its requests come in on umockdev's thread.
struct Node {
  std::string portChain;
  std::vector<std::uint8_t> descriptors;
  // Null when the device has no simPath; no ioctl handler is attached then either.
  std::unique_ptr<sim::SimInterface> sim;
  UMockdevIoctlBase* handler = nullptr;
  std::string devnode;
  std::string sysfs;

  std::mutex lock;  // everything below, and the testbed's wire
  // Set by Remove or when the simulator reports a disconnect, and not reset afterwards.
  bool gone = false;
  bool hold = false;
  std::deque<UMockdevIoctlData*> completed;  // URBs for the next reap (one reference each)
  std::deque<UMockdevIoctlData*> held;       // URBs never answered
};

struct UsbTestbed::State {
  UMockdevTestbed* testbed = nullptr;
  std::map<std::string, std::unique_ptr<Node>> nodes;
  int nextDevnum = 2;
  // Guards wire, which the nodes share. SubmitControl takes it while holding a node's lock, so
  // don't take a node's lock while holding this one.
  std::mutex wireLock;
  std::vector<WireTransfer> wire;

  // Throws for an unknown port chain, so a mistyped chain ends the test instead of silently
  // creating a node.
  Node& NodeOf(const std::string& portChain) {
    const auto it = nodes.find(portChain);
    if (it == nodes.end()) throw std::runtime_error("no emulated device " + portChain);
    return *it->second;
  }
};

namespace {

// What a handler needs for one device. Both pointers are borrowed from the testbed, so the handler
// must be detached before the node or the state goes away.
struct HandlerContext {
  Node* node;
  UsbTestbed::State* state;
};

void Complete(UMockdevIoctlClient* client, long result, int error) {
  umockdev_ioctl_client_complete(client, result, error);
}

// Answers one control URB (setup packet, then data) and queues it for reaping.
void SubmitControl(HandlerContext& context, UMockdevIoctlClient* client,
                   UMockdevIoctlData* urbData) {
  Node& node = *context.node;
  auto* urb = reinterpret_cast<usbdevfs_urb*>(urbData->data);
  GError* error = nullptr;
  // The URB holds only a pointer into the client's memory; resolving it gives access to the buffer
  // that pointer refers to.
  UMockdevIoctlData* bufferData = umockdev_ioctl_data_resolve(
      urbData, offsetof(usbdevfs_urb, buffer), static_cast<gsize>(urb->buffer_length), &error);
  if (bufferData == nullptr || urb->buffer_length < static_cast<int>(SETUP_SIZE)) {
    if (error != nullptr) g_error_free(error);
    Complete(client, -1, EINVAL);
    return;
  }
  std::uint8_t* buffer = bufferData->data;
  const std::uint8_t requestType = buffer[0];
  const std::uint8_t request = buffer[1];
  // Setup fields are little-endian: bytes 0x00, 0x01 give 0x0100.
  const std::uint16_t value = static_cast<std::uint16_t>(buffer[2] | (buffer[3] << 8));
  const std::uint16_t index = static_cast<std::uint16_t>(buffer[4] | (buffer[5] << 8));
  const std::uint16_t length = static_cast<std::uint16_t>(buffer[6] | (buffer[7] << 8));
  std::uint8_t* data = buffer + SETUP_SIZE;
  const bool in = (requestType & 0x80) != 0;

  // Held until the function returns, so that removal, holding and the queues can't change halfway
  // through a request.
  std::unique_lock guard(node.lock);
  if (node.gone) {
    Complete(client, -1, ENODEV);
    return;
  }
  {
    std::lock_guard wire(context.state->wireLock);
    // Logged before the request is held or answered, so held and stalled transfers show up in the
    // wire too; those refused because the device is gone don't.
    context.state->wire.push_back({node.portChain, requestType, request, value, index, length});
  }
  if (node.hold) {
    // The submit itself succeeds and only the completion is withheld. The extra reference keeps
    // the URB alive until it is discarded or the testbed is destroyed.
    node.held.push_back(umockdev_ioctl_data_ref(urbData));
    Complete(client, 0, 0);
    return;
  }

  int status = 0;
  int actual = 0;
  if (requestType == 0x80 && request == GET_DESCRIPTOR) {
    // The high byte of value is the descriptor type and the low byte its index: 0x0100 asks for
    // the device descriptor, 0x0200 for the first configuration. Other types, strings among them,
    // leave the reply empty and stall.
    const int type = value >> 8;
    std::vector<std::uint8_t> reply;
    if (type == 1) reply.assign(node.descriptors.begin(), node.descriptors.begin() + 18);
    if (type == 2 && (value & 0xFF) == 0)
      reply.assign(node.descriptors.begin() + 18, node.descriptors.end());
    if (reply.empty()) {
      status = -EPIPE;
    } else {
      // The host may ask for less than there is: 9 bytes of an 18-byte configuration return just
      // its first 9.
      actual = static_cast<int>(std::min<std::size_t>(reply.size(), length));
      std::memcpy(data, reply.data(), static_cast<std::size_t>(actual));
    }
  } else if ((requestType & 0x7F) == 0x21 && node.sim) {
    // The simulated bootloader takes the request as the driver hands it over.
    std::vector<std::uint8_t> input(TRANSFER_HEADER_SIZE + length, 0);
    // The simulator's input is this header followed by the data stage. For an IN request the data
    // part stays zero, and the reply goes straight into the URB's buffer.
    TransferRequest record{URB_FUNCTION_CLASS_INTERFACE,
                           0,
                           in ? TRANSFER_DEVICE_TO_HOST : TRANSFER_HOST_TO_DEVICE,
                           request,
                           0,
                           value,
                           index,
                           0,
                           length};
    std::memcpy(input.data(), &record, TRANSFER_HEADER_SIZE);
    if (!in) std::memcpy(input.data() + TRANSFER_HEADER_SIZE, data, length);
    std::uint32_t returned = 0;
    const std::uint32_t simError = node.sim->IoControl(
        IOCTL_CONTROL_REQUEST, input.data(), static_cast<std::uint32_t>(input.size()),
        in ? data : nullptr, in ? length : 0, &returned);
    if (simError == sim::SIM_ERROR_DEVICE_NOT_CONNECTED) {
      // The simulator can drop off the bus by itself. The URB is not queued, and later submits
      // fail the same way as after Remove.
      node.gone = true;
      Complete(client, -1, ENODEV);
      return;
    }
    if (simError != 0) {
      status = -EPIPE;  // the device stalled the request
    } else if (in) {
      actual = static_cast<int>(returned);
    } else {
      // For OUT, returned serves only as a flag: with length 64, zero reports 64 bytes moved and
      // any other value reports 63.
      actual = returned == 0 ? length : length - 1;  // a short OUT moved a byte fewer
    }
  } else {
    status = -EPIPE;
  }
  // A stall is reported in the URB's status, not by the submit ioctl, which succeeds; the client
  // learns of it when it reaps.
  urb->status = status;
  urb->actual_length = actual;
  node.completed.push_back(umockdev_ioctl_data_ref(urbData));
  Complete(client, 0, 0);
}

// Hands over the oldest finished URB. URBs finished before a removal can still be reaped, as
// ENODEV is given only once the queue is empty.
void Reap(Node& node, UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
  std::unique_lock guard(node.lock);
  if (node.completed.empty()) {
    Complete(client, -1, node.gone ? ENODEV : EAGAIN);
    return;
  }
  UMockdevIoctlData* urb = node.completed.front();
  node.completed.pop_front();
  guard.unlock();
  GError* error = nullptr;
  UMockdevIoctlData* target = umockdev_ioctl_data_resolve(arg, 0, sizeof(gpointer), &error);
  if (target == nullptr) {
    if (error != nullptr) g_error_free(error);
    umockdev_ioctl_data_unref(urb);
    Complete(client, -1, EFAULT);
    return;
  }
  // The queue's reference is dropped only after the URB has been stored in the client's pointer.
  umockdev_ioctl_data_set_ptr(target, 0, urb);
  umockdev_ioctl_data_unref(urb);
  Complete(client, 0, 0);
}

// libusb gave up on a held URB (its time-out): it comes back cancelled.
void Discard(Node& node, UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
  // The argument is the URB's address in the client, which is compared with the address each held
  // URB was submitted from.
  gulong address = 0;
  std::memcpy(&address, arg->data,
              std::min<std::size_t>(sizeof address, static_cast<std::size_t>(arg->data_len)));
  std::lock_guard guard(node.lock);
  for (auto it = node.held.begin(); it != node.held.end(); ++it) {
    if ((*it)->client_addr != address) continue;
    auto* urb = reinterpret_cast<usbdevfs_urb*>((*it)->data);
    urb->status = -ENOENT;
    urb->actual_length = 0;
    // The reference moves from held to completed, so the count stays the same, and the client
    // still has to reap the URB. One that already completed isn't found here and gets EINVAL.
    node.completed.push_back(*it);
    node.held.erase(it);
    Complete(client, 0, 0);
    return;
  }
  Complete(client, -1, EINVAL);
}

// Dispatches one usbfs request. Each path completes the client once and returns TRUE, which tells
// umockdev that the request was handled.
gboolean HandleIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer user) {
  auto& context = *static_cast<HandlerContext*>(user);
  Node& node = *context.node;
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  GError* error = nullptr;
  switch (umockdev_ioctl_client_get_request(client)) {
    case USBDEVFS_GET_CAPABILITIES: {
      UMockdevIoctlData* caps = umockdev_ioctl_data_resolve(arg, 0, sizeof(guint32), &error);
      if (caps == nullptr) {
        if (error != nullptr) g_error_free(error);
        Complete(client, -1, EFAULT);
        return TRUE;
      }
      // No capability bits are set, so libusb doesn't use the optional usbfs features.
      std::memset(caps->data, 0, sizeof(guint32));
      Complete(client, 0, 0);
      return TRUE;
    }
    case USBDEVFS_SUBMITURB: {
      UMockdevIoctlData* urb = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), &error);
      if (urb == nullptr) {
        if (error != nullptr) g_error_free(error);
        Complete(client, -1, EFAULT);
        return TRUE;
      }
      SubmitControl(context, client, urb);
      return TRUE;
    }
    // Both forms are treated alike: neither waits, and an empty queue gives EAGAIN.
    case USBDEVFS_REAPURB:
    case USBDEVFS_REAPURBNDELAY: Reap(node, client, arg); return TRUE;
    case USBDEVFS_DISCARDURB: Discard(node, client, arg); return TRUE;
    case USBDEVFS_GETDRIVER:
    case USBDEVFS_IOCTL:
      Complete(client, -1, ENODATA);  // no kernel driver is bound
      return TRUE;
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_RELEASEINTERFACE:
    case USBDEVFS_CLEAR_HALT:
    case USBDEVFS_RESET:
    case USBDEVFS_SETINTERFACE:
    case USBDEVFS_SETCONFIGURATION:
    // These requests change nothing in the emulation; they succeed as long as the device is
    // present.
    case USBDEVFS_DISCONNECT_CLAIM: {
      std::lock_guard guard(node.lock);
      Complete(client, node.gone ? -1 : 0, node.gone ? ENODEV : 0);
      return TRUE;
    }
    default: Complete(client, -1, ENOTTY); return TRUE;
  }
}

// Owns the contexts whose raw pointers the signal handlers receive. The unique_ptr keeps each
// address fixed while the vector grows. The list is shared by the whole process and a testbed's
// destructor empties it, so keep one testbed alive at a time.
std::vector<std::unique_ptr<HandlerContext>>& Contexts() {
  static std::vector<std::unique_ptr<HandlerContext>> contexts;
  return contexts;
}

}  // namespace

UsbTestbed::UsbTestbed() : m_state(std::make_unique<State>()) {
  m_state->testbed = umockdev_testbed_new();
  EXPECT_TRUE(umockdev_in_mock_environment()) << "run the test under umockdev-wrapper";
}

UsbTestbed::~UsbTestbed() {
  for (auto& [chain, node] : m_state->nodes) {
    if (node->handler != nullptr) {
      // Detaching comes first, so that no request uses the node while its queues are released; the
      // contexts are cleared last.
      umockdev_testbed_detach_ioctl(m_state->testbed, node->devnode.c_str(), nullptr);
      g_object_unref(node->handler);
    }
    std::lock_guard guard(node->lock);
    for (UMockdevIoctlData* urb : node->completed) umockdev_ioctl_data_unref(urb);
    for (UMockdevIoctlData* urb : node->held) umockdev_ioctl_data_unref(urb);
  }
  g_object_unref(m_state->testbed);
  Contexts().clear();
}

void UsbTestbed::Add(const EmulatedDevice& device) {
  auto node = std::make_unique<Node>();
  node->portChain = device.portChain;
  node->descriptors = MakeDescriptors(device);
  const int bus = BusOf(device.portChain);
  // Numbers are counted across all buses and not reused after a removal. The first device, on bus
  // 1, becomes /dev/bus/usb/001/002.
  const int devnum = m_state->nextDevnum++;
  char nodeName[32];
  std::snprintf(nodeName, sizeof nodeName, "bus/usb/%03d/%03d", bus, devnum);
  node->devnode = std::string("/dev/") + nodeName;
  node->sysfs = SysfsPath(device.portChain);

  if (!device.simPath.empty()) {
    std::uint32_t error = 0;
    node->sim = sim::OpenInterface(device.simPath, &error);
    ASSERT_TRUE(node->sim) << "simulated bootloader " << error;
    node->handler = umockdev_ioctl_base_new();
    // The context keeps the node's plain address, which stays valid when the unique_ptr is moved
    // into the map at the end.
    Contexts().push_back(
        std::make_unique<HandlerContext>(HandlerContext{node.get(), m_state.get()}));
    g_signal_connect(node->handler, "handle-ioctl", G_CALLBACK(&HandleIoctl),
                     Contexts().back().get());
    GError* error2 = nullptr;
    // Attached before the device is announced, so a client that reacts to the "add" event finds
    // its requests answered.
    ASSERT_TRUE(umockdev_testbed_attach_ioctl(m_state->testbed, node->devnode.c_str(),
                                              node->handler, &error2))
        << (error2 != nullptr ? error2->message : "");
  }

  char numbers[128];
  // The udev properties are zero-padded and the sysfs attributes are not: bus 1 gives BUSNUM=001
  // but busnum=1.
  std::snprintf(numbers, sizeof numbers,
                "E: BUSNUM=%03d\nE: DEVNUM=%03d\nA: busnum=%d\nA: devnum=%d\n", bus, devnum, bus,
                devnum);
  std::string record =
      "P: " + node->sysfs + "\nN: " + nodeName + "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\n" +
      "E: DEVNAME=" + node->devnode + "\n" + numbers + "A: speed=12\nA: bConfigurationValue=1\n";
  // An empty string leaves the attribute out altogether, as with the default serial.
  if (!device.manufacturer.empty()) record += "A: manufacturer=" + device.manufacturer + "\n";
  if (!device.product.empty()) record += "A: product=" + device.product + "\n";
  if (!device.serial.empty()) record += "A: serial=" + device.serial + "\n";
  record += "H: descriptors=" + Hex(node->descriptors) + "\n";
  GError* error = nullptr;
  ASSERT_TRUE(umockdev_testbed_add_from_string(m_state->testbed, record.c_str(), &error))
      << (error != nullptr ? error->message : "") << "\n"
      << record;
  m_state->nodes.emplace(device.portChain, std::move(node));
}

void UsbTestbed::Remove(const std::string& portChain) {
  Node& node = m_state->NodeOf(portChain);
  {
    std::lock_guard guard(node.lock);
    // Set before the event goes out, so a client that reacts to it at once already sees its
    // submits fail. The node stays in the map because its handler remains attached until the
    // testbed is destroyed.
    node.gone = true;
  }
  // The "remove" event is sent while the device's properties (its device node among them)
  // can still be read, as the kernel's carries them; libusb finds the device by that node.
  const std::string syspath = "/sys" + node.sysfs;
  umockdev_testbed_uevent(m_state->testbed, syspath.c_str(), "remove");
  umockdev_testbed_remove_device(m_state->testbed, syspath.c_str());
}

void UsbTestbed::HoldTransfers(const std::string& portChain, bool hold) {
  Node& node = m_state->NodeOf(portChain);
  std::lock_guard guard(node.lock);
  // Affects only later submits: switching it off doesn't complete URBs that are already held.
  node.hold = hold;
}

std::vector<std::uint8_t> UsbTestbed::Descriptors(const std::string& portChain) const {
  return m_state->NodeOf(portChain).descriptors;
}

// Returns a copy taken under the lock, since requests may still be adding entries on umockdev's
// thread.
std::vector<WireTransfer> UsbTestbed::Wire() const {
  std::lock_guard guard(m_state->wireLock);
  return m_state->wire;
}

void UsbTestbed::ClearWire() {
  std::lock_guard guard(m_state->wireLock);
  m_state->wire.clear();
}

}  // namespace velora::usb::test
