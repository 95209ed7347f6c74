/*
 * Tests drive the TCP service only through requests sent to rurTCPHandler: Connect returns a
 * handle, and Send, Recv and Close name it, against a loopback Peer whose accepted end the test
 * reads and writes directly. Each reply is compared with exact byte strings, so the helpers below
 * rebuild the expected receive reply and pull the handle out of a connect reply. The tests cover
 * byte transparency, partial and timed-out receives keeping their data, memory use of failed large
 * receives, refused ids and malformed requests, and the socket table limit.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "protocol/protocol-tcp.h"
#include "tcp.h"
#include "tests/support/service_request.h"

namespace {

using Clock = std::chrono::steady_clock;

// A loopback listener; Accept() gives the peer's end of each connection.
class Peer {
 public:
  // The zeroed address leaves port 0, so bind takes a free port and getsockname reads it back for
  // Port(). The backlog of 300 leaves room for connections that are never accepted, as in the
  // table-limit test, which accepts only its first one.
  Peer() {
    _listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(_listener, 300);
    socklen_t size = sizeof address;
    getsockname(_listener, reinterpret_cast<sockaddr*>(&address), &size);
    _port = ntohs(address.sin_port);
  }
  ~Peer() { ::close(_listener); }
  uint16_t Port() const { return _port; }
  int Accept() { return accept4(_listener, nullptr, nullptr, SOCK_CLOEXEC); }

 private:
  int _listener;
  uint16_t _port;
};

// A port with no listener: bound, never listening.
uint16_t DeadPort(int* holder) {
  *holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Binding without listen keeps the port reserved while connects to it are refused; the caller
  // must close *holder when done.
  bind(*holder, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  getsockname(*holder, reinterpret_cast<sockaddr*>(&address), &size);
  return ntohs(address.sin_port);
}

// Each time-out travels as one 32-bit field; Send and Recv default to 5. ConnectFailures expects a
// connect time-out of 2 to keep trying for about two seconds and 0 to make a single attempt.
std::optional<std::string> Connect(const std::string& host, uint16_t port, uint32_t timeout) {
  return ServiceRequest(kTcpConnect).S(host).U16(port).U32(timeout).Send(rurTCPHandler);
}
std::optional<std::string> Send(uint32_t id, const std::string& bytes, uint32_t timeout = 5) {
  return ServiceRequest(kTcpSend).U32(id).S(bytes).U32(timeout).Send(rurTCPHandler);
}
std::optional<std::string> Recv(uint32_t id, uint32_t count, uint32_t timeout = 5) {
  return ServiceRequest(kTcpRecv).U32(id).U32(count).U32(timeout).Send(rurTCPHandler);
}
std::optional<std::string> Close(uint32_t id) { return ServiceRequest(kTcpClose).U32(id).Send(rurTCPHandler); }

// Returns 0 when there is no reply or no handle key, which the tests treat as failure. The offset
// 9 is the length of "handle": with its quotes, so for {"handle":42,... stoul reads "42,..." and
// stops at the comma, giving 42.
uint32_t HandleOf(const std::optional<std::string>& reply) {
  if (!reply) return 0;
  size_t at = reply->find("\"handle\":");
  return at == std::string::npos ? 0 : static_cast<uint32_t>(std::stoul(reply->substr(at + 9)));
}

// Builds the expected reply of a successful receive: the Hex prefix for 00000001, then the byte
// count plus one as four bytes, high byte first, then the bytes and a closing NUL. For "hello
// world" the count is 11, so the length written is 12, i.e. 00 00 00 0C.
std::string Received(const std::string& bytes) {
  std::string out = Hex("00000001");
  uint32_t length = static_cast<uint32_t>(bytes.size()) + 1;
  for (int i = 3; i >= 0; --i) out += static_cast<char>(length >> (8 * i));
  return out + bytes + '\0';
}

const std::string kTrue = Z("{\"response\": true}");
const std::string kFalse = Z("{\"response\": false}");
// kFailed is the whole reply of a failed receive, distinct from the JSON false that Send and Close
// give.
const std::string kFailed = Hex("00000000");

// Reads until count bytes have arrived; on end of stream or error it stops and returns only what
// came, so a shorter result shows the connection ended.
std::string PeerRead(int fd, size_t count) {
  std::string out(count, '\0');
  size_t have = 0;
  while (have < count) {
    ssize_t n = ::recv(fd, out.data() + have, count - have, 0);
    if (n <= 0) break;
    have += static_cast<size_t>(n);
  }
  out.resize(have);
  return out;
}

// MSG_NOSIGNAL keeps a write to a closed connection from raising SIGPIPE in the test process.
void PeerWrite(int fd, const std::string& bytes) { ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

// The process's resident memory in bytes.
size_t ResidentBytes() {
  // The second field of statm is the resident size in pages, turned into bytes with the page size;
  // 0 means it could not be read, which the memory test asserts against.
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (!statm) return 0;
  unsigned long size = 0, resident = 0;
  int read = std::fscanf(statm, "%lu %lu", &size, &resident);
  std::fclose(statm);
  return read == 2 ? resident * static_cast<size_t>(sysconf(_SC_PAGESIZE)) : 0;
}

}  // namespace

TEST(TcpService, ConnectSendReceiveClose) {
  Peer peer;
  auto reply = Connect("127.0.0.1", peer.Port(), 2);
  uint32_t id = HandleOf(reply);
  // ASSERT ends the test at once if no handle came back, since every later call names id; the
  // reply text is printed on failure.
  ASSERT_GE(id, tcp::kFirstSocketId) << reply.value_or("<none>");
  EXPECT_EQ(*reply, Z("{\"handle\":" + std::to_string(id) + ",\"response\":true}"));
  int fd = peer.Accept();

  // Bytes pass unchanged both ways: NUL, 0x80, 0xFF.
  const std::string raw("a\0\x80\xFFz", 5);
  EXPECT_EQ(Send(id, raw), kTrue);
  EXPECT_EQ(PeerRead(fd, 5), raw);
  PeerWrite(fd, raw);
  // A receive of 5 bytes reports length 6 because the length counts the trailing NUL; a receive of
  // 0 bytes then gives length 1 and only that NUL.
  EXPECT_EQ(Recv(id, 5), Hex("00000001 00000006") + raw + '\0');
  EXPECT_EQ(Recv(id, 0), Hex("00000001 00000001 00"));
  EXPECT_EQ(Send(id, ""), kTrue);
  EXPECT_EQ(Recv(id, tcp::kMaxReceive + 1, 0), kFailed);  // refused at once, nothing allocated

  // A message in two pieces 300 ms apart arrives whole.
  std::thread later([&] {
    PeerWrite(fd, "hello ");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    PeerWrite(fd, "world");
  });
  // Recv waits until all 11 bytes are in, so the two writes 300 ms apart come back as one reply
  // rather than just "hello ".
  EXPECT_EQ(Recv(id, 11), Received("hello world"));
  later.join();

  // Fewer bytes than asked before the time-out fail, and are kept for the
  // next receive.
  PeerWrite(fd, "abc");
  auto start = Clock::now();
  // With 3 of 5 bytes present, the receive waits out its one-second time-out before failing; the
  // check allows 900 ms for timer slack. The 3 bytes are not lost: once "de" arrives, 4 bytes give
  // "abcd" and the leftover "e" comes next.
  EXPECT_EQ(Recv(id, 5, 1), kFailed);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(900));
  PeerWrite(fd, "de");
  EXPECT_EQ(Recv(id, 4), Received("abcd"));
  EXPECT_EQ(Recv(id, 1), Received("e"));

  // The peer closing early fails the receive.
  PeerWrite(fd, "xyz");
  ::close(fd);
  // Only 3 of the 5 bytes arrive before the peer closes, so the receive fails.
  EXPECT_EQ(Recv(id, 5), kFailed);

  // A second Close of the same id gives false, and after closing, Send and Recv treat the id as
  // unknown.
  EXPECT_EQ(Close(id), kTrue);
  EXPECT_EQ(Close(id), kFalse);
  EXPECT_EQ(Send(id, "x"), kFalse);
  EXPECT_EQ(Recv(id, 1), kFailed);
}

TEST(TcpService, FailedLargeReceivesKeepOnlyTheBytesThatArrived) {
  // Receives of the largest size fail on 16 sockets at once, half after
  // their time-out, half on the peer closing; each peer sent 3 bytes. What
  // stays with the sockets is those bytes, not buffers of the size asked for
  // (which would be 256 MiB here).
  constexpr size_t kSockets = 16;
  Peer peer;
  std::vector<uint32_t> ids;
  std::vector<int> peers;
  for (size_t i = 0; i < kSockets; ++i) {
    ids.push_back(HandleOf(Connect("127.0.0.1", peer.Port(), 2)));
    ASSERT_NE(ids.back(), 0u) << i;
    peers.push_back(peer.Accept());
    PeerWrite(peers.back(), "abc");
    // Odd-numbered peers shut down their sending side, so their receives end on end of stream;
    // even ones stay open and fail on the one-second time-out.
    if (i % 2) ::shutdown(peers.back(), SHUT_WR);
  }
  // Resident size is sampled around the parallel receives; growth above 8 MiB would mean the
  // failed receives left large buffers behind.
  size_t start = ResidentBytes();
  ASSERT_NE(start, 0u);
  std::vector<std::optional<std::string>> replies(kSockets);
  std::vector<std::thread> receivers;
  for (size_t i = 0; i < kSockets; ++i)
    receivers.emplace_back([&, i] { replies[i] = Recv(ids[i], tcp::kMaxReceive, 1); });
  for (std::thread& receiver : receivers) receiver.join();
  size_t after = ResidentBytes();
  for (size_t i = 0; i < kSockets; ++i) EXPECT_EQ(replies[i], kFailed) << i;
  EXPECT_LT(after, start + 8 * 1024 * 1024) << "resident from " << start << " to " << after;

  for (size_t i = 0; i < kSockets; ++i) {
    // Each socket still hands back the 3 bytes that arrived before its receive failed.
    EXPECT_EQ(Recv(ids[i], 3), Received("abc")) << i;
    EXPECT_EQ(Close(ids[i]), kTrue);
    ::close(peers[i]);
  }
}

TEST(TcpService, ConnectFailures) {
  int holder = -1;
  // holder keeps the port bound for the first two connects and is closed only after them, so no
  // other socket can take that port meanwhile.
  uint16_t dead = DeadPort(&holder);
  auto start = Clock::now();
  EXPECT_EQ(Connect("127.0.0.1", dead, 2), kFalse);
  auto took = Clock::now() - start;
  // With a time-out of 2 the refused connect keeps trying for about two seconds; the upper bound
  // of 3.5 s catches it waiting much longer.
  EXPECT_GE(took, std::chrono::milliseconds(1800));
  EXPECT_LT(took, std::chrono::milliseconds(3500));

  start = Clock::now();
  EXPECT_EQ(Connect("127.0.0.1", dead, 0), kFalse);  // one attempt
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
  ::close(holder);

  EXPECT_EQ(Connect("localhost", 80, 0), kFalse);  // names are not resolved
  // A connect request whose time-out field is left out is answered with false.
  EXPECT_EQ(ServiceRequest(kTcpConnect).S("127.0.0.1").U16(1).Send(rurTCPHandler), kFalse);
}

TEST(TcpService, OnlyIssuedIdsReachASocket) {
  // Descriptor numbers and ids never issued are refused.
  for (uint32_t id : {0u, 1u, 2u, 3u, 10u, 20u, 255u, 999999u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(id);
    // None of these ids was issued, including small numbers that may be open descriptors in the
    // test process, such as the standard streams, so each call must fail.
    EXPECT_EQ(Send(id, "x"), kFalse);
    EXPECT_EQ(Recv(id, 1, 1), kFailed);
    EXPECT_EQ(Close(id), kFalse);
  }
  struct Row {
    const char* what;
    ServiceRequest request;
    std::optional<std::string> reply;
  };
  // A missing or unknown method gets no reply at all, while a request cut short before its
  // time-out or handle gets the method's false reply, except a receive, which also gets none.
  const Row rows[] = {
      {"no method", ServiceRequest(), std::nullopt},
      {"unknown method", ServiceRequest(5), std::nullopt},
      {"send without time-out", ServiceRequest(kTcpSend).U32(300).S("x"), kFalse},
      {"receive without time-out", ServiceRequest(kTcpRecv).U32(300).U32(1), std::nullopt},
      {"close without handle", ServiceRequest(kTcpClose), kFalse},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(row.request.Send(rurTCPHandler), row.reply);
  }
}

TEST(TcpService, CloseWakesAReceiverAndTheTableHasALimit) {
  Peer peer;
  uint32_t id = HandleOf(Connect("127.0.0.1", peer.Port(), 2));
  ASSERT_NE(id, 0u);
  int fd = peer.Accept();
  std::optional<std::string> blocked;
  // The 200 ms pause lets the receiver start waiting before Close, which must then wake it with a
  // failure instead of leaving it blocked.
  std::thread receiver([&] { blocked = Recv(id, 10, 0); });  // no time limit
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(Close(id), kTrue);
  receiver.join();
  EXPECT_EQ(blocked, kFailed);
  ::close(fd);

  std::vector<uint32_t> ids;
  // The first socket is already closed, so the table is empty here and all kMaxSockets connects
  // must succeed; the peer accepts none of them.
  for (size_t i = 0; i < tcp::kMaxSockets; ++i) {
    uint32_t next = HandleOf(Connect("127.0.0.1", peer.Port(), 2));
    ASSERT_NE(next, 0u) << i;
    ids.push_back(next);
  }
  // One connect past kMaxSockets is refused; closing one id frees its slot and the next connect
  // gets a handle again. Finally each open id is closed.
  EXPECT_EQ(Connect("127.0.0.1", peer.Port(), 0), kFalse);
  EXPECT_EQ(Close(ids.back()), kTrue);
  ids.back() = HandleOf(Connect("127.0.0.1", peer.Port(), 2));
  EXPECT_NE(ids.back(), 0u);
  for (uint32_t open : ids) EXPECT_EQ(Close(open), kTrue);
}
