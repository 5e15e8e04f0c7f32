// The simulated bootloader, as tests, benchmarks and the demo see it.
//
// A simulated device is named by its whole path, "sim:" followed by optional comma-separated
// key=value settings (product=, block1=, block2=, info1=, info2=, app=, odm=, image1=,
// image2=, log=, unplug=, configs=, erase_delay_us=, write_delay_us=; serial=, vid=, pid=,
// which only discovery reports). Within one process the same path is the same device: its
// flash survives close and re-open. Like a device the driver opens, it is open for one
// interface at a time: a second open while one is open fails with SIM_ERROR_BUSY. The driver
// back-end (sim/backend/SimDriverBackend.cpp) reaches it through
// OpenDriverInterface("sim:...") in programs that have joined the simulator to the device
// layer (sim/backend/SimBackend.h).
//
// The device answers the seven bootloader requests (status 1, product 2, write 3, erase 5,
// section information 6, device information 9, application information 11). Addresses are
// area type = value >> 8 and ((value & 0xFF) << 16) | index. It stalls (the driver refuses
// the transfer, SIM_ERROR_GEN_FAILURE) any other request code, a wrong direction, a length
// other than the reply's or payload's, a non-zero value or index on a request without an
// address, an erase count outside 1..4096, a write of 0 bytes or longer than the area's block
// (area 1: block1 KiB, area 2: block2 KiB, others: 64 KiB), and an erase or write that runs
// past the 24-bit address range. A stalled request changes nothing, the status byte included.
// The status byte reports the last erase, write or section information: SIM_STATUS_OK, or
// SIM_STATUS_NOT_ERASED after a write that met a byte other than 0xFF (its bits are ANDed in).
//
// A control request "reaches the device" once the driver accepted its input block; only those
// are logged and counted by faults and by unplug=. unplug=N: the device is gone as soon as it
// has served N requests (unplug=0: gone from the start). Gone means every request on an
// interface opened before fails with SIM_ERROR_DEVICE_NOT_CONNECTED and no open succeeds
// until SetPlugged(true); interfaces from before an unplug stay dead.
//
// Thread rules: every member may be called from any thread. One lock per device serialises
// its requests (the erase and write delays happen inside it); no process-wide lock is held
// while a request runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velora::sim {

enum class FaultKind {
  RefuseTransfer,  // the driver refuses the request (IoControl answers false): a stall
  TimeOut,         // the driver refuses the request as timed out (the device never answered)
  ShortReply,      // the request moves one byte fewer than asked (an OUT moves 1 byte back)
  BadStatus,       // the request succeeds, but the next status byte is non-zero
  Unplug,          // the device is gone from this request on
};

inline constexpr int ANY_REQUEST = -1;

// Fires at the nth (1-based) control request whose bRequest is `request` (or any request),
// counted from the moment the fault is added; fires once. Several pending faults count
// independently. A refused or short request is still logged; an Unplug one is not (it never
// reaches the device). A short request has done its work; a refused one has done nothing.
struct Fault {
  FaultKind kind;
  int request = ANY_REQUEST;
  std::uint32_t nth = 1;
};

// The memory record of requests (SimDevice::Log) keeps the latest ones only: at most this many
// records, holding at most this many data bytes together. The log= file keeps every one.
inline constexpr std::size_t SIM_LOG_MAX_RECORDS = 100000;
inline constexpr std::size_t SIM_LOG_MAX_DATA_BYTES = 8u << 20;

// One control request that reached the device, as the log= file records it.
struct ControlRecord {
  bool deviceToHost;
  std::uint8_t request;
  std::uint16_t value;
  std::uint16_t index;
  std::uint32_t length;
  std::vector<std::uint8_t> data;  // payload (OUT) or bytes returned (IN)
};

// Status bytes the device reports (reply of the status request).
inline constexpr std::uint8_t SIM_STATUS_OK = 0;
inline constexpr std::uint8_t SIM_STATUS_NOT_ERASED = 1;   // a write met a byte that was not 0xFF
inline constexpr std::uint8_t SIM_STATUS_INJECTED = 0x7F;  // a BadStatus fault fired

// Last-error values the simulated driver reports (the Windows codes of the same meaning).
inline constexpr std::uint32_t SIM_ERROR_INVALID_FUNCTION = 1;    // unknown I/O control code
inline constexpr std::uint32_t SIM_ERROR_FILE_NOT_FOUND = 2;      // open of an unplugged device
inline constexpr std::uint32_t SIM_ERROR_GEN_FAILURE = 31;        // the device stalled the request
inline constexpr std::uint32_t SIM_ERROR_INVALID_PARAMETER = 87;  // malformed driver input block
inline constexpr std::uint32_t SIM_ERROR_TIMEOUT = 121;           // a TimeOut fault fired
inline constexpr std::uint32_t SIM_ERROR_INSUFFICIENT_BUFFER =
    122;                                                      // output too small for the reply
inline constexpr std::uint32_t SIM_ERROR_INVALID_NAME = 123;  // malformed "sim:" settings
inline constexpr std::uint32_t SIM_ERROR_BUSY = 170;          // open of a device open already
inline constexpr std::uint32_t SIM_ERROR_DEVICE_NOT_CONNECTED = 1167;  // request after an unplug

class SimDevice {
 public:
  virtual ~SimDevice() = default;

  virtual void InjectFault(const Fault& fault) = 0;
  virtual void ClearFaults() = 0;

  // The control requests that reached the device since creation or ClearLog, oldest first;
  // the latest ones only, within SIM_LOG_MAX_RECORDS and SIM_LOG_MAX_DATA_BYTES.
  virtual std::vector<ControlRecord> Log() const = 0;
  virtual void ClearLog() = 0;

  // Flash of area type `area` (any value 0-255); unwritten bytes read as 0xFF.
  virtual std::vector<std::uint8_t> ReadFlash(std::uint8_t area, std::uint32_t address,
                                              std::uint32_t length) const = 0;
  virtual void WriteFlash(std::uint8_t area, std::uint32_t address,
                          const std::vector<std::uint8_t>& bytes) = 0;

  // Replaces the reply of a device-to-host request (its length is still the host's); for
  // feeding arbitrary replies to the host. An empty vector restores the modelled reply.
  virtual void SetReplyOverride(std::uint8_t request, std::vector<std::uint8_t> reply) = 0;

  // Plugged in or out: an unplugged device refuses every request and cannot be opened.
  virtual bool IsPlugged() const = 0;
  virtual void SetPlugged(bool plugged) = 0;

  // Driver interfaces currently open on this device.
  virtual int OpenInterfaces() const = 0;

  // The status byte the next status request answers.
  virtual std::uint8_t Status() const = 0;

  // Number of 4 KiB flash pages held in memory over all areas (sparse storage).
  virtual std::size_t StoredPages() const = 0;

  // Writes the image1=/image2= files now; false when a file could not be written (the
  // reason also goes to stderr, see SimReport.h).
  virtual bool SaveImages() = 0;
};

// One open driver interface on a simulated device: the three I/O control requests as the
// driver carries them. Closing it (destruction) writes the device's image files back.
class SimInterface {
 public:
  virtual ~SimInterface() = default;

  // Carries one request synchronously. Returns 0 on success with *returned bytes written to
  // `out`, else one of the SIM_ERROR_ values (nothing returned).
  virtual std::uint32_t IoControl(std::uint32_t code, const void* in, std::uint32_t inSize,
                                  void* out, std::uint32_t outSize, std::uint32_t* returned) = 0;
};

// The device for `path` ("sim:..."), made on first use. Null when the settings are malformed,
// or when an image file cannot be read or written (the reason, naming the file, goes to stderr).
std::shared_ptr<SimDevice> FindDevice(std::wstring_view path);

// Opens a driver interface on the device for `path`. Null, with *error set, when the settings
// are malformed (SIM_ERROR_INVALID_NAME), the device is unplugged (SIM_ERROR_FILE_NOT_FOUND) or
// an interface opened on it since it was last plugged in is still open (SIM_ERROR_BUSY).
std::unique_ptr<SimInterface> OpenInterface(std::wstring_view path, std::uint32_t* error);

// Whether devices keep the requests they receive in memory (SimDevice::Log): on unless turned
// off. A program that never reads them (the command line, flashing boards for days) turns it
// off so that a device's memory does not grow with the packages it receives; log= files are
// written either way.
void KeepRequestsInMemory(bool keep);

// Forgets every simulated device of the process (their image files are written back first).
void ForgetAllDevices();

}  // namespace velora::sim
