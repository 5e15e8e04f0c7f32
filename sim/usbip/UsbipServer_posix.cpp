/*
 * Listens for USB/IP clients and hands each imported board to a link with its own thread. Listen
 * opens every board once to record how it is listed, and then binds the address. Run accepts
 * connections one by one, and Handle reads a single request from each, under a receive timeout. A
 * device list is answered from the recorded entries; an import opens the board afresh and passes
 * the socket to a new link. Finished links still hold their boards until they are erased, which
 * happens around the next import.
 */
#include "sim/usbip/UsbipServer.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/Utf8.h"
#include "sim/usbip/SimUsbDevice.h"

namespace velora::sim::usbip {
namespace {

constexpr int POLL_MS = 200;
constexpr int HANDSHAKE_TIMEOUT_S = 10;  // a client that says nothing is dropped

// With 0 seconds the socket waits without limit, which Import relies on.
void ReceiveTimeout(int fd, int seconds) {
  timeval timeout{seconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
}

}  // namespace

std::unique_ptr<UsbipServer> UsbipServer::Listen(const std::string& host, std::uint16_t port,
                                                 const std::vector<std::wstring>& paths,
                                                 std::string& problem) {
  std::unique_ptr<UsbipServer> server(new UsbipServer());
  server->m_paths = paths;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    std::uint32_t error = 0;
    const std::unique_ptr<SimUsbDevice> device = SimUsbDevice::Open(paths[i], &error);
    if (!device) {
      problem = "board " + std::to_string(i + 1) + " (" + base::WideToUtf8ForDisplay(paths[i]) +
                ") could not be opened, error " + std::to_string(error);
      return nullptr;
    }
    const auto number = static_cast<std::uint32_t>(i + 1);
    // The device closes at the end of each pass, so the board is free when a client imports it.
    // Indices in m_devices and m_paths match, and Import depends on that.
    server->m_devices.push_back(device->Export("1-" + std::to_string(number), 1, number));
  }

  addrinfo hints{};
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
    problem = "'" + host + "' is no numeric IPv4 or IPv6 address";
    return nullptr;
  }
  const int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int yes = 1;
  if (fd >= 0) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  const bool listening =
      fd >= 0 && ::bind(fd, found->ai_addr, found->ai_addrlen) == 0 && ::listen(fd, 16) == 0;
  // Saved at once, because freeaddrinfo and close may change errno before the message is built.
  const int error = errno;
  ::freeaddrinfo(found);
  if (!listening) {
    if (fd >= 0) ::close(fd);
    problem =
        "cannot listen on " + host + " port " + std::to_string(port) + ": " + std::strerror(error);
    return nullptr;
  }
  sockaddr_storage bound{};
  socklen_t size = sizeof bound;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size);
  // Asked from the socket rather than copied from `port`, since port 0 lets the system choose.
  server->m_port =
      ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                        : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  server->m_listen = fd;
  return server;
}

UsbipServer::~UsbipServer() {
  if (m_listen >= 0) ::close(m_listen);
  std::lock_guard guard(m_lock);
  m_links.clear();  // each stops its thread and closes its board
}

void UsbipServer::Run(const std::atomic<bool>& stop) {
  while (!stop.load()) {
    pollfd waiting{m_listen, POLLIN, 0};
    // A time-out or an interrupted wait both lead back to the check of `stop`, so it is seen
    // within about 200 ms while no client is being handled.
    if (::poll(&waiting, 1, POLL_MS) <= 0) continue;
    const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) Handle(fd);
  }
}

// One request per connection: a device list ends it, an import turns it into the board's link.
// Clients are served one handshake at a time; the handshake is short and bounded.
void UsbipServer::Handle(int fd) {
  ReceiveTimeout(fd, HANDSHAKE_TIMEOUT_S);
  std::uint8_t header[OP_HEADER_SIZE];
  std::unique_ptr<UsbipLink> link;
  if (ReadFull(fd, header, sizeof header)) {
    const OpHeader op = ParseOpHeader(header);
    if (op.code == OP_REQ_DEVLIST) {
      const std::vector<std::uint8_t> reply = DevlistReply(m_devices);
      WriteFull(fd, reply.data(), reply.size());
    } else if (op.code == OP_REQ_IMPORT) {
      std::uint8_t busid[USBIP_BUSID_SIZE];
      if (ReadFull(fd, busid, sizeof busid)) link = Import(fd, ParseBusId(busid));
    }
  }
  // Without a link the socket still belongs to this method; once a link exists, the link closes
  // it.
  if (!link) {
    ::close(fd);
    return;
  }
  // Taken only now, because Import locks the same mutex, which is not recursive.
  std::lock_guard guard(m_lock);
  // Links whose client has gone free their board for the next import.
  std::erase_if(m_links, [](const std::unique_ptr<UsbipLink>& l) { return !l->Serving(); });
  m_links.push_back(std::move(link));
}

std::unique_ptr<UsbipLink> UsbipServer::Import(int fd, const std::string& busid) {
  std::unique_ptr<SimUsbDevice> device;
  const ExportedDevice* exported = nullptr;
  {
    std::lock_guard guard(m_lock);
    // Must come before the open below: erasing a finished link closes its device, and only then
    // can the same board be opened again.
    std::erase_if(m_links, [](const std::unique_ptr<UsbipLink>& l) { return !l->Serving(); });
    for (std::size_t i = 0; i < m_devices.size() && !exported; ++i) {
      if (m_devices[i].busid != busid) continue;
      std::uint32_t error = 0;
      device = SimUsbDevice::Open(m_paths[i], &error);  // fails while another client holds it
      if (device) exported = &m_devices[i];
    }
  }
  // An unknown busid and a board that cannot be opened both leave `exported` null, and the client
  // gets the error reply.
  const std::vector<std::uint8_t> reply = ImportReply(exported);
  if (!WriteFull(fd, reply.data(), reply.size()) || !exported) return nullptr;
  ReceiveTimeout(fd, 0);  // from now on the host may stay quiet for as long as it likes
  // The link starts reading URBs at once, so the import reply has to be written before this.
  return std::make_unique<UsbipLink>(fd, std::move(device));
}

}  // namespace velora::sim::usbip
