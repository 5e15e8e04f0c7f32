/*
 * Moves whole USB/IP messages between a socket and a session, on one thread per link. The thread
 * reads a header, then any OUT data it announces, and writes the replies before reading the next
 * command. It only shuts the socket down when it ends; Stop() closes it and releases the device.
 */
#include "sim/usbip/UsbipLink.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "sim/usbip/UsbipSession.h"
#include "sim/usbip/UsbipWire.h"

namespace velora::sim::usbip {

// recv may deliver only part, so the loop continues from where it stopped. An expired receive
// timeout also returns false.
bool ReadFull(int fd, void* buffer, std::size_t size) {
  auto* at = static_cast<std::uint8_t*>(buffer);
  while (size != 0) {
    const ssize_t got = ::recv(fd, at, size, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    at += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

bool WriteFull(int fd, const void* buffer, std::size_t size) {
  const auto* at = static_cast<const std::uint8_t*>(buffer);
  while (size != 0) {
    // MSG_NOSIGNAL turns a vanished peer into an error instead of a SIGPIPE that could end the
    // process.
    const ssize_t sent = ::send(fd, at, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    at += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

// m_thread is declared last, so every other member is ready when Serve starts.
UsbipLink::UsbipLink(int fd, std::unique_ptr<SimUsbDevice> device)
    : m_fd(fd), m_device(std::move(device)), m_thread([this] { Serve(); }) {}

UsbipLink::~UsbipLink() {
  Stop();
}

void UsbipLink::Stop() {
  if (m_fd < 0) return;
  ::shutdown(m_fd, SHUT_RDWR);
  // The thread uses the socket and the device, so both must outlive it.
  if (m_thread.joinable()) m_thread.join();
  ::close(m_fd);
  m_fd = -1;
  m_device.reset();
}

void UsbipLink::Serve() {
  UsbipSession session(*m_device);
  std::uint8_t header[USBIP_HEADER_SIZE];
  std::vector<std::uint8_t> data;
  std::vector<std::uint8_t> replies;
  while (ReadFull(m_fd, header, sizeof header)) {
    const std::optional<UsbipCommand> command = ParseCommand(header);
    if (!command) break;  // not our protocol: nothing more can be trusted
    data.resize(OutDataLength(*command));
    if (!data.empty() && !ReadFull(m_fd, data.data(), data.size())) break;
    replies.clear();
    const bool present = session.Serve(*command, data.data(), replies);
    if (!replies.empty() && !WriteFull(m_fd, replies.data(), replies.size())) break;
    if (!present) break;
  }
  // The host sees the end of the stream as the device's removal.
  ::shutdown(m_fd, SHUT_RDWR);
  m_serving = false;
}

}  // namespace velora::sim::usbip
