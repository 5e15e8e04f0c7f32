// velora-usb-probe: asks the running kernel's USB stack what it does with the transfers that
// velora's Linux back-end guards against, on the first bootloader board (class 0xFE/0x01) that
// libusb lists. Run inside the test guest (scripts/guest-test.sh) against simulated boards; one
// line per question, "name: answer", and exit 0 when every answer could be had.
//
//   windex         a class request whose wIndex low byte names no interface, through libusb
//   libusb-8k      an 8 KiB control transfer through libusb
//   usbfs-ctrl-8k  the same through usbfs's synchronous control request
//   usbfs-urb-8k   the same as a control URB submitted to usbfs
#include <fcntl.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <libusb.h>

namespace {

constexpr int WRITE_REQUEST = 3;  // area in wValue's high byte, address bits 16-23 in its low byte
constexpr unsigned BIG = 8192;
constexpr unsigned TIMEOUT_MS = 5000;

bool IsBootloader(libusb_device* device) {
  libusb_config_descriptor* config = nullptr;
  if (libusb_get_active_config_descriptor(device, &config) != 0) return false;
  bool found = false;
  for (int i = 0; i < config->bNumInterfaces; ++i) {
    const libusb_interface_descriptor& itf = config->interface[i].altsetting[0];
    found = found || (itf.bInterfaceClass == 0xFE && itf.bInterfaceSubClass == 0x01);
  }
  libusb_free_config_descriptor(config);
  return found;
}

const char* Errno(int value) {
  return value == 0 ? "OK" : strerrorname_np(value);
}

}  // namespace

int main() {
  libusb_context* context = nullptr;
  if (libusb_init(&context) != 0) return 2;
  libusb_device** list = nullptr;
  const ssize_t count = libusb_get_device_list(context, &list);
  libusb_device* board = nullptr;
  for (ssize_t i = 0; i < count && board == nullptr; ++i) {
    if (IsBootloader(list[i])) board = list[i];
  }
  if (board == nullptr) {
    std::puts("no bootloader board");
    return 2;
  }
  libusb_device_handle* handle = nullptr;
  if (libusb_open(board, &handle) != 0) return 2;
  libusb_claim_interface(handle, 0);

  // Address 0x000105 in area 1: wIndex 0x0105, whose low byte would name interface 5.
  unsigned char erase[4] = {1, 0, 0, 0};
  int result = libusb_control_transfer(handle, 0x21, 5, 0x0100, 0x0105, erase, 4, TIMEOUT_MS);
  std::printf("windex: %s\n", result < 0 ? libusb_error_name(result) : "sent");

  std::vector<unsigned char> data(8 + BIG, 0x5A);
  result = libusb_control_transfer(handle, 0x21, WRITE_REQUEST, 0x0100, 0x2000, data.data() + 8,
                                   BIG, TIMEOUT_MS);
  std::printf("libusb-8k: %s\n", result < 0 ? libusb_error_name(result) : "sent");

  char node[64];
  std::snprintf(node, sizeof node, "/dev/bus/usb/%03u/%03u", libusb_get_bus_number(board),
                libusb_get_device_address(board));
  libusb_release_interface(handle, 0);
  libusb_close(handle);
  const int fd = open(node, O_RDWR | O_CLOEXEC);
  if (fd < 0) return 2;
  unsigned int interface = 0;
  ioctl(fd, USBDEVFS_CLAIMINTERFACE, &interface);

  usbdevfs_ctrltransfer control{};
  control.bRequestType = 0x21;
  control.bRequest = WRITE_REQUEST;
  control.wValue = 0x0100;
  control.wIndex = 0x4000;
  control.wLength = BIG;
  control.timeout = TIMEOUT_MS;
  control.data = data.data() + 8;
  result = ioctl(fd, USBDEVFS_CONTROL, &control);
  std::printf("usbfs-ctrl-8k: %s\n", result < 0 ? Errno(errno) : "sent");

  // A control URB: the setup packet, then the data stage, in one buffer.
  const unsigned char setup[8] = {0x21, WRITE_REQUEST, 0x00,       0x01,
                                  0x00, 0x60,          BIG & 0xFF, BIG >> 8};
  std::memcpy(data.data(), setup, sizeof setup);
  usbdevfs_urb urb{};
  urb.type = USBDEVFS_URB_TYPE_CONTROL;
  urb.endpoint = 0;
  urb.buffer = data.data();
  urb.buffer_length = static_cast<int>(data.size());
  result = ioctl(fd, USBDEVFS_SUBMITURB, &urb);
  if (result < 0) {
    std::printf("usbfs-urb-8k: submit %s\n", Errno(errno));
  } else {
    void* reaped = nullptr;
    result = ioctl(fd, USBDEVFS_REAPURB, &reaped);
    std::printf("usbfs-urb-8k: %s, status %d, %d bytes\n", result < 0 ? Errno(errno) : "reaped",
                urb.status, urb.actual_length);
  }
  close(fd);
  libusb_free_device_list(list, 1);
  libusb_exit(context);
  return 0;
}
