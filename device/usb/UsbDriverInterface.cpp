/*
 * Carries out the driver's three control codes as libusb control transfers on one claimed
 * interface. OpenUsbDriverInterface parses the path, finds the device by bus and port chain and
 * passes it to OpenClaimed, which opens, claims and wraps it; IoControl then dispatches to
 * GetDescriptor or ControlRequest. Refusals and failed transfers come back as false or null with
 * the reason in the driver's last-error value, to be read before another call replaces it. The
 * object owns handle and claim until its destructor gives both back.
 */
#include "device/usb/UsbDriverInterface.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "device/usb/Libusb.h"
#include "device/usb/UsbPath.h"

namespace velora::usb {
namespace {

constexpr std::uint8_t STANDARD_DEVICE_IN = 0x80;  // GET_DESCRIPTOR to the device
constexpr std::uint8_t CLASS_INTERFACE_OUT = 0x21;
constexpr std::uint8_t CLASS_INTERFACE_IN = 0xA1;
constexpr std::uint8_t DESCRIPTOR_DEVICE = 1;
constexpr std::uint8_t DESCRIPTOR_CONFIGURATION = 2;
constexpr std::uint32_t DEVICE_DESCRIPTOR_BYTES = 18;
constexpr std::uint32_t CONFIG_DESCRIPTOR_MAX = 512;
// Kept apart from the 4096-byte limit below: 70000 bytes is an invalid parameter, while 5000 is a
// well-formed request that RequestRefusal turns down.
constexpr std::uint32_t CONTROL_LENGTH_MAX = 0xFFFF;  // wLength is 16 bits
// libusb refuses a longer data stage on Linux (LIBUSB_ERROR_INVALID_PARAM) before the wire.
constexpr std::uint32_t LIBUSB_CONTROL_DATA_MAX = 4096;

bool Fail(std::uint32_t error) {
  SetDriverLastError(error);
  return false;
}

class UsbDriverInterface final : public DriverInterface {
 public:
  // Expects an open handle whose interface is already claimed. If construction throws, the
  // destructor does not run and both stay with the caller.
  UsbDriverInterface(libusb_device_handle* handle, std::uint8_t interfaceNumber,
                     std::vector<std::uint8_t> interfaceNumbers)
      : m_handle(handle),
        m_interface(interfaceNumber),
        m_interfaceNumbers(std::move(interfaceNumbers)),
        m_timeoutMs(UsbTransferTimeoutMs()) {}

  // Releases the interface (libusb re-attaches a detached kernel driver) and closes the device;
  // the caller's last-error value survives.
  ~UsbDriverInterface() override {
    const std::uint32_t error = DriverLastError();
    // The claim is given back first, while the handle it belongs to is still open.
    libusb_release_interface(m_handle, m_interface);
    libusb_close(m_handle);
    SetDriverLastError(error);
  }

  // `returned` must point to a valid count; it is written only on success.
  bool IoControl(std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                 std::uint32_t outSize, std::uint32_t* returned) override {
    switch (code) {
      case IOCTL_GET_DEVICE_DESCRIPTOR:
        // A buffer of 8 bytes asks the device for 8, one of 64 bytes asks for 18.
        return GetDescriptor(DESCRIPTOR_DEVICE, 0, out, std::min(outSize, DEVICE_DESCRIPTOR_BYTES),
                             returned);
      case IOCTL_GET_CONFIG_DESCRIPTOR:
        if (in == nullptr || inSize < 1) return Fail(DRIVER_ERROR_INVALID_PARAMETER);
        return GetDescriptor(DESCRIPTOR_CONFIGURATION, *static_cast<const std::uint8_t*>(in), out,
                             std::min(outSize, CONFIG_DESCRIPTOR_MAX), returned);
      case IOCTL_CONTROL_REQUEST:
        return ControlRequest(static_cast<const std::uint8_t*>(in), inSize, out, outSize, returned);
      default: return Fail(DRIVER_ERROR_INVALID_FUNCTION);
    }
  }

  // Linux's usbfs takes the low byte of wIndex of a class request to an interface as an
  // interface number and refuses the transfer when the device has no such interface; libusb
  // refuses data stages above 4096 bytes. Both are known before anything is sent.
  std::uint32_t RequestRefusal(const TransferRequest& record) const override {
    const std::uint8_t addressed = static_cast<std::uint8_t>(record.index & 0xFF);
    if (std::find(m_interfaceNumbers.begin(), m_interfaceNumbers.end(), addressed) ==
        m_interfaceNumbers.end()) {
      return DRIVER_ERROR_INDEX_NOT_INTERFACE;
    }
    if (record.length > LIBUSB_CONTROL_DATA_MAX) return DRIVER_ERROR_TRANSFER_TOO_LARGE;
    // Zero is the one value that lets ControlRequest go on to the transfer.
    return 0;
  }

 private:
  bool GetDescriptor(std::uint8_t type, std::uint8_t index, void* out, std::uint32_t size,
                     std::uint32_t* returned) {
    // IoControl has capped the size at 18 or 512, so narrowing it to 16 bits below loses nothing.
    if (out == nullptr || size == 0) return Fail(DRIVER_ERROR_INVALID_PARAMETER);
    // The setup value holds the type in its high byte and the index in its low byte: configuration
    // index 1 gives 0x0201. A short answer is a success, with its length in `returned`.
    const int moved = libusb_control_transfer(
        m_handle, STANDARD_DEVICE_IN, LIBUSB_REQUEST_GET_DESCRIPTOR,
        static_cast<std::uint16_t>((type << 8) | index), 0, static_cast<unsigned char*>(out),
        static_cast<std::uint16_t>(size), m_timeoutMs);
    if (moved < 0) return Fail(DriverErrorOf(moved));
    *returned = static_cast<std::uint32_t>(moved);
    return true;
  }

  bool ControlRequest(const std::uint8_t* in, std::uint32_t inSize, void* out,
                      std::uint32_t outSize, std::uint32_t* returned) {
    TransferRequest record{};
    if (in == nullptr || inSize < TRANSFER_HEADER_SIZE) return Fail(DRIVER_ERROR_INVALID_PARAMETER);
    // Copied rather than cast, because the caller's bytes need not be aligned for the record's
    // 32-bit fields.
    std::memcpy(&record, in, TRANSFER_HEADER_SIZE);
    const std::uint32_t length = record.length;
    // The limit is tested first so that the sum cannot wrap: 20 + 0xFFFFFFFF would come to 19 in
    // 32 bits. The input must span header and data stage in both directions, so even a 64-byte
    // read needs an inSize of 84.
    if (length > CONTROL_LENGTH_MAX || inSize != TRANSFER_HEADER_SIZE + length) {
      return Fail(DRIVER_ERROR_INVALID_PARAMETER);
    }
    const bool deviceToHost = record.direction == TRANSFER_DEVICE_TO_HOST;
    // A read with an empty data stage needs no output buffer.
    if (deviceToHost && length != 0 && (out == nullptr || outSize < length))
      return Fail(DRIVER_ERROR_INSUFFICIENT_BUFFER);

    // What the platform would refuse is refused here, before anything reaches the wire.
    if (const std::uint32_t refusal = RequestRefusal(record); refusal != 0) return Fail(refusal);

    if (deviceToHost) {
      const int moved = libusb_control_transfer(
          m_handle, CLASS_INTERFACE_IN, record.request, record.value, record.index,
          static_cast<unsigned char*>(out), static_cast<std::uint16_t>(length), m_timeoutMs);
      if (moved < 0) return Fail(DriverErrorOf(moved));
      *returned = static_cast<std::uint32_t>(moved);
      return true;
    }
    // libusb takes a writable buffer even for OUT data.
    std::vector<unsigned char> payload(in + TRANSFER_HEADER_SIZE, in + inSize);
    // The size check above makes the payload exactly `length` bytes long.
    const int moved =
        libusb_control_transfer(m_handle, CLASS_INTERFACE_OUT, record.request, record.value,
                                record.index, payload.empty() ? nullptr : payload.data(),
                                static_cast<std::uint16_t>(length), m_timeoutMs);
    if (moved < 0) return Fail(DriverErrorOf(moved));
    // A host-to-device transfer must move all its bytes, whereas a short read above succeeds and
    // reports the smaller count.
    if (static_cast<std::uint32_t>(moved) != length) return Fail(DRIVER_ERROR_IO_DEVICE);
    *returned = 0;  // the driver returns no bytes for a host-to-device request
    return true;
  }

  libusb_device_handle* m_handle;
  std::uint8_t m_interface;
  // Read once at opening; it contains m_interface, which OpenClaimed looked up in it.
  std::vector<std::uint8_t> m_interfaceNumbers;  // of the active configuration
  unsigned m_timeoutMs;
};

// The present device at the path's bus and port chain, with a reference the caller drops.
libusb_device* FindDevice(libusb_context* context, const UsbPath& path) {
  // A failed listing gives an empty range and so ends as "not found".
  DeviceList list(context);
  for (libusb_device* device : list) {
    if (libusb_get_bus_number(device) == path.bus && PortChain(device) == path.ports) {
      // The list drops its own references when it goes out of scope; without this extra one the
      // returned pointer could dangle.
      return libusb_ref_device(device);
    }
  }
  return nullptr;
}

std::vector<std::uint8_t> InterfaceNumbers(libusb_device* device) {
  std::vector<std::uint8_t> numbers;
  const ConfigDescriptor config = ActiveConfig(device);
  if (!config) return numbers;
  for (int i = 0; i < config->bNumInterfaces; ++i) {
    const libusb_interface& itf = config->interface[i];
    // Takes the declared number, not the position, since numbering may have gaps. Alternate
    // settings of an interface share its number, so the first one is enough.
    if (itf.num_altsetting > 0) numbers.push_back(itf.altsetting[0].bInterfaceNumber);
  }
  return numbers;
}

std::unique_ptr<DriverInterface> OpenClaimed(libusb_device* device, const UsbPath& path) {
  const std::vector<std::uint8_t> numbers = InterfaceNumbers(device);
  // Checked before the device is opened. An unreadable configuration gives an empty list and is
  // reported the same way.
  if (std::find(numbers.begin(), numbers.end(), path.interfaceNumber) == numbers.end()) {
    SetDriverLastError(DRIVER_ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  libusb_device_handle* handle = nullptr;
  int result = libusb_open(device, &handle);
  if (result != LIBUSB_SUCCESS) {
    // A device that vanished since the listing is reported as not found; DriverErrorOf would call
    // it removed during a transfer.
    SetDriverLastError(result == LIBUSB_ERROR_NO_DEVICE ? DRIVER_ERROR_FILE_NOT_FOUND
                                                        : DriverErrorOf(result));
    return nullptr;
  }
  libusb_set_auto_detach_kernel_driver(handle, 1);  // not supported: nothing to detach
  result = libusb_claim_interface(handle, path.interfaceNumber);
  if (result != LIBUSB_SUCCESS) {
    // Nothing owns the handle yet, so each failure from here on has to close it by hand.
    libusb_close(handle);
    SetDriverLastError(result == LIBUSB_ERROR_NO_DEVICE ? DRIVER_ERROR_FILE_NOT_FOUND
                                                        : DriverErrorOf(result));
    return nullptr;
  }
  // Copying the numbers or allocating the object can throw. The claim and the handle are then
  // undone here in reverse order, and the caller sees null instead of an exception.
  try {
    return std::make_unique<UsbDriverInterface>(handle, path.interfaceNumber, numbers);
  } catch (...) {
    libusb_release_interface(handle, path.interfaceNumber);
    libusb_close(handle);
    SetDriverLastError(DRIVER_ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

}  // namespace

std::unique_ptr<DriverInterface> OpenUsbDriverInterface(const wchar_t* text) {
  const std::optional<UsbPath> path = ParseUsbPath(text != nullptr ? text : L"");
  if (!path) {
    SetDriverLastError(DRIVER_ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  libusb_context* context = SharedContext();
  if (context == nullptr) {
    SetDriverLastError(DRIVER_ERROR_IO_DEVICE);
    return nullptr;
  }
  libusb_device* device = FindDevice(context, *path);
  if (device == nullptr) {
    SetDriverLastError(DRIVER_ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  std::unique_ptr<DriverInterface> opened = OpenClaimed(device, *path);
  // An open handle holds its own reference to the device, so the one from FindDevice is dropped
  // whether or not opening succeeded.
  libusb_unref_device(device);
  return opened;
}

}  // namespace velora::usb
