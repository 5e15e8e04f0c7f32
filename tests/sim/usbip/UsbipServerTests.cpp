// The server and the link over real sockets on loopback: what a USB/IP client does, byte by
// byte, without a kernel.
#include "sim/usbip/UsbipServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "sim/Simulator.h"
#include "sim/usbip/UsbipLink.h"
#include "tests/sim/usbip/UsbipTestSupport.h"

namespace velora::sim::usbip {
namespace {

using test::Be32;
using test::SetupPacket;

// A blocking client for one connection. The five-second receive timeout makes a silent server fail
// the test instead of hanging it.
class Client {
 public:
  explicit Client(std::uint16_t port) {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      throw std::runtime_error("no connection");
    }
    timeval timeout{5, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  }
  ~Client() { ::close(m_fd); }
  // The assertion returns from this helper only; the calling test carries on and fails again at
  // its next receive.
  void Send(const std::vector<std::uint8_t>& bytes) {
    ASSERT_TRUE(WriteFull(m_fd, bytes.data(), bytes.size()));
  }
  // All or nothing: if the stream ends or times out before `size` bytes have come, the result is
  // empty, so callers check that before they index into it.
  std::vector<std::uint8_t> Receive(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    if (!ReadFull(m_fd, bytes.data(), size)) bytes.clear();
    return bytes;
  }
  // True only when the server has ended the stream. Unread data or a timeout gives false, so a
  // test must first receive everything it is owed.
  bool Closed() {
    std::uint8_t byte;
    return ::recv(m_fd, &byte, 1, 0) == 0;
  }

 private:
  int m_fd = -1;
};

// Builds the header with the version and code in big-endian order and a status of 0. Only an
// import has room for a bus id, which is padded with zeros to its fixed size.
std::vector<std::uint8_t> OpRequest(std::uint16_t code, const std::string& busid = {}) {
  std::vector<std::uint8_t> bytes(
      code == OP_REQ_IMPORT ? OP_HEADER_SIZE + USBIP_BUSID_SIZE : OP_HEADER_SIZE, 0);
  bytes[0] = 0x01;  // version 1.1.1
  bytes[1] = 0x11;
  bytes[2] = static_cast<std::uint8_t>(code >> 8);
  bytes[3] = static_cast<std::uint8_t>(code);
  std::copy(busid.begin(), busid.end(), bytes.begin() + OP_HEADER_SIZE);
  return bytes;
}

class UsbipServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ForgetAllDevices();
    std::string problem;
    // Port 0 lets the system choose a free port, which clients then get from Port(), so parallel
    // test runs do not collide.
    m_server = UsbipServer::Listen("127.0.0.1", 0, {L"sim:serial=A", L"sim:serial=B"}, problem);
    ASSERT_TRUE(m_server) << problem;
    m_thread = std::thread([this] { m_server->Run(m_stop); });
  }
  // The order matters: the thread runs inside m_server, so it is stopped and joined before the
  // server is destroyed. If Listen failed, no thread was started, hence the joinable check.
  void TearDown() override {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    m_server.reset();
    ForgetAllDevices();
  }

  std::unique_ptr<UsbipServer> m_server;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

TEST_F(UsbipServerTest, ListsEveryBoardThenCloses) {
  Client client(m_server->Port());
  client.Send(OpRequest(OP_REQ_DEVLIST));
  // The 4 bytes after the header are the number of boards, read at offset 8.
  const std::vector<std::uint8_t> head = client.Receive(OP_HEADER_SIZE + 4);
  ASSERT_FALSE(head.empty());
  EXPECT_EQ(ParseOpHeader(head.data()).code, OP_REP_DEVLIST);
  ASSERT_EQ(Be32(head, 8), 2u);
  // Each board is a device record followed by 4 bytes for its single interface, the class coming
  // first.
  const std::vector<std::uint8_t> first = client.Receive(USBIP_DEVICE_RECORD_SIZE + 4);
  EXPECT_EQ(ParseBusId(&first[USBIP_PATH_SIZE]), "1-1");
  EXPECT_EQ(first[USBIP_DEVICE_RECORD_SIZE], 0xFE) << "the bootloader interface's class";
  // The second board's record must be drained, or Closed would read one of its bytes and report
  // false.
  client.Receive(USBIP_DEVICE_RECORD_SIZE + 4);
  EXPECT_TRUE(client.Closed());
}

TEST_F(UsbipServerTest, AnImportedBoardAnswersUrbsAndIsHeldUntilItsClientLeaves) {
  auto client = std::make_unique<Client>(m_server->Port());
  client->Send(OpRequest(OP_REQ_IMPORT, "1-2"));
  const std::vector<std::uint8_t> reply =
      client->Receive(OP_HEADER_SIZE + USBIP_DEVICE_RECORD_SIZE);
  ASSERT_FALSE(reply.empty());
  EXPECT_EQ(ParseOpHeader(reply.data()).status, OP_STATUS_OK);
  EXPECT_EQ(ParseBusId(&reply[OP_HEADER_SIZE + USBIP_PATH_SIZE]), "1-2");

  // Descriptor 0x0303 is string 3, the serial. The one-letter serial "B" makes a 4-byte
  // descriptor: length, type, then the letter in two bytes, which is why the letter is found 2
  // bytes past the USB/IP header.
  client->Send(test::SubmitBytes(1, true, SetupPacket(0x80, 6, 0x0303, 0x0409, 255)));
  const std::vector<std::uint8_t> serial = client->Receive(USBIP_HEADER_SIZE + 4);
  ASSERT_FALSE(serial.empty());
  // Offset 24 of the reply header holds the actual length, which follows the 20-byte common part
  // and the 4-byte status.
  EXPECT_EQ(Be32(serial, 24), 4u);
  EXPECT_EQ(serial[USBIP_HEADER_SIZE + 2], 'B') << "board 2's serial";

  {
    Client second(m_server->Port());
    second.Send(OpRequest(OP_REQ_IMPORT, "1-2"));
    // A refusal is a bare header without a device record, so no more than that is read before the
    // close is checked.
    const std::vector<std::uint8_t> refused = second.Receive(OP_HEADER_SIZE);
    EXPECT_EQ(ParseOpHeader(refused.data()).status, OP_STATUS_ERROR) << "held by the first";
    EXPECT_TRUE(second.Closed());
  }
  client.reset();
  // Tries for about two seconds at 20 ms intervals. Each try needs a new connection because the
  // server closes a refused one, and the first success ends the test.
  for (int tries = 0; tries < 100; ++tries) {  // the link notices the close on its own thread
    Client again(m_server->Port());
    again.Send(OpRequest(OP_REQ_IMPORT, "1-2"));
    const std::vector<std::uint8_t> answer = again.Receive(OP_HEADER_SIZE);
    if (ParseOpHeader(answer.data()).status == OP_STATUS_OK) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ADD_FAILURE() << "the board was not free again after its client left";
}

TEST_F(UsbipServerTest, AnUnknownBusIdIsRefused) {
  Client client(m_server->Port());
  client.Send(OpRequest(OP_REQ_IMPORT, "9-9"));
  const std::vector<std::uint8_t> reply = client.Receive(OP_HEADER_SIZE);
  ASSERT_FALSE(reply.empty());
  EXPECT_EQ(ParseOpHeader(reply.data()).status, OP_STATUS_ERROR);
  EXPECT_TRUE(client.Closed());
}

// Covers both kinds of failure: an address that is a host name instead of a number, and a board
// whose settings do not parse, reported with its number and path.
TEST(UsbipServerListen, SaysWhyItCannotListen) {
  ForgetAllDevices();
  std::string problem;
  EXPECT_FALSE(UsbipServer::Listen("localhost", 0, {L"sim:"}, problem));
  EXPECT_EQ(problem, "'localhost' is no numeric IPv4 or IPv6 address");
  EXPECT_FALSE(UsbipServer::Listen("127.0.0.1", 0, {L"sim:nokey"}, problem));
  EXPECT_EQ(problem.rfind("board 1 (sim:nokey) could not be opened", 0), 0u) << problem;
  ForgetAllDevices();
}

// Runs the link without a server: it serves one end of a socket pair while the test acts as the
// host on the other.
TEST(UsbipLinkTest, ARemovedDeviceEndsTheStream) {
  ForgetAllDevices();
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  std::uint32_t error = 0;
  auto device = SimUsbDevice::Open(L"sim:unplug=1", &error);
  ASSERT_TRUE(device);
  UsbipLink link(pair[0], std::move(device));
  // Request 1 returns a single byte, so a full reply is the header plus 1. With unplug=1 the first
  // submission is answered; the same bytes sent again find the device gone.
  const auto request = test::SubmitBytes(1, true, SetupPacket(0xA1, 1, 0, 0, 1));
  ASSERT_TRUE(WriteFull(pair[1], request.data(), request.size()));
  std::vector<std::uint8_t> reply(USBIP_HEADER_SIZE + 1);
  ASSERT_TRUE(ReadFull(pair[1], reply.data(), reply.size()));
  ASSERT_TRUE(WriteFull(pair[1], request.data(), request.size()));
  std::uint8_t byte;
  // recv returns 0 for an orderly end; a reply, even one with an error status, would give 1.
  EXPECT_EQ(::recv(pair[1], &byte, 1, 0), 0) << "the host sees the end of the stream";
  link.Stop();
  EXPECT_FALSE(link.Serving());
  ::close(pair[1]);
  ForgetAllDevices();
}

}  // namespace
}  // namespace velora::sim::usbip
