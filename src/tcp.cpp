#include "tcp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/handletable.h"
#include "util/log.h"

namespace tcp {

namespace {

using Clock = std::chrono::steady_clock;

// The first piece a receive makes room for; later pieces double what it has.
constexpr size_t kReceiveStep = 64 * 1024;

struct Socket {
  explicit Socket(int descriptor) : fd(descriptor) {}
  ~Socket() { ::close(fd); }
  const int fd;
  std::mutex sendLock;
  std::mutex recvLock;        // also guards `pending`
  std::vector<uint8_t> pending;  // bytes of a receive that failed
};

win::HandleTable<Socket>& Table() {
  static auto* table = new win::HandleTable<Socket>(kFirstSocketId);
  return *table;
}
std::mutex g_addLock;  // the limit check and the add are one step

// The end of a time-out in seconds (none for 0).
std::optional<Clock::time_point> Deadline(uint32_t seconds) {
  if (seconds == 0) return std::nullopt;
  return Clock::now() + std::chrono::milliseconds(int64_t{seconds} * 1000);
}

// Milliseconds left for poll(): -1 without deadline, 0 once it has passed.
int Remaining(const std::optional<Clock::time_point>& deadline) {
  if (!deadline) return -1;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return left > INT32_MAX ? INT32_MAX : static_cast<int>(left);
}

// Waits until the socket is ready for `events`; false on time-out or error
// (errno set; ETIMEDOUT for the time-out).
bool WaitFor(int fd, short events, const std::optional<Clock::time_point>& deadline) {
  for (;;) {
    struct pollfd p {fd, events, 0};
    int n = poll(&p, 1, Remaining(deadline));
    if (n > 0) return true;  // errors and hang-ups show in the following call
    if (n == 0) {
      errno = ETIMEDOUT;
      return false;
    }
    if (errno != EINTR) return false;
  }
}

// One connection attempt bounded by the deadline; the connected descriptor
// or -1.
int Attempt(const sockaddr_in& address, const std::optional<Clock::time_point>& deadline) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
  if (fd < 0) {
    VNT_LOG_ERROR("tcpConnect, socket failed with error: %d", errno);
    return -1;
  }
  int result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  if (result != 0 && errno == EINPROGRESS && WaitFor(fd, POLLOUT, deadline)) {
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0) result = 0;
  }
  if (result != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int connect(const std::string& host, uint16_t port, uint32_t timeoutSeconds, uint32_t* id) {
  *id = 0xFFFFFFFF;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) return -1;

  auto deadline = Deadline(timeoutSeconds);
  int fd = -1;
  for (;;) {
    fd = Attempt(address, deadline);
    int left = Remaining(deadline);
    if (fd >= 0 || left <= 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(left, 100)));
  }
  if (fd < 0) return -1;

  auto socket = std::make_shared<Socket>(fd);
  std::lock_guard<std::mutex> guard(g_addLock);
  if (Table().Size() >= kMaxSockets) {
    VNT_LOG_ERROR("tcpConnect, too many open sockets (%zu)", kMaxSockets);
    return -1;
  }
  uint32_t added = Table().Add(std::move(socket));
  if (added == 0) return -1;
  *id = added;
  return 1;
}

int send(uint32_t id, std::span<const uint8_t> bytes, uint32_t timeoutSeconds) {
  std::shared_ptr<Socket> socket = Table().Find(id);
  if (!socket) return -1;
  std::lock_guard<std::mutex> guard(socket->sendLock);
  auto deadline = Deadline(timeoutSeconds);
  size_t sent = 0;
  while (sent < bytes.size()) {
    if (!WaitFor(socket->fd, POLLOUT, deadline)) break;
    ssize_t n = ::send(socket->fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<size_t>(n);
    } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      VNT_LOG_ERROR("tcpSend, send failed with error: %d", errno);
      return -1;
    }
  }
  if (sent < bytes.size()) {
    VNT_LOG_ERROR("tcpSend, send not completed, error: %d", errno);
    return -1;
  }
  return 1;
}

int recv(uint32_t id, uint32_t count, uint32_t timeoutSeconds, std::vector<uint8_t>* bytes) {
  if (count > kMaxReceive) return -1;
  std::shared_ptr<Socket> socket = Table().Find(id);
  if (!socket) return -1;
  std::lock_guard<std::mutex> guard(socket->recvLock);
  std::vector<uint8_t> got = std::move(socket->pending);
  socket->pending.clear();
  auto deadline = Deadline(timeoutSeconds);
  size_t have = std::min<size_t>(got.size(), count);
  std::vector<uint8_t> rest(got.begin() + have, got.end());  // beyond this receive: kept
  got.resize(have);
  while (have < count) {
    if (!WaitFor(socket->fd, POLLIN, deadline)) {
      VNT_LOG_ERROR("tcpRecv, recv failed with error: %d", errno);
      break;
    }
    // The buffer grows with what arrives, never to the size asked for ahead
    // of the bytes: a peer that sends nothing costs nothing.
    if (have == got.size()) got.resize(have + std::min<size_t>(count - have, std::max(kReceiveStep, have)));
    ssize_t n = ::recv(socket->fd, got.data() + have, got.size() - have, MSG_DONTWAIT);
    if (n > 0) {
      have += static_cast<size_t>(n);
    } else if (n == 0) {
      VNT_LOG_ERROR("tcpRecv, connection closed after %zu of %u bytes", have, count);
      break;
    } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      VNT_LOG_ERROR("tcpRecv, recv failed with error: %d", errno);
      break;
    }
  }
  got.resize(have);
  if (have < count) {
    // Only the bytes that arrived stay with the socket, in a buffer of their size.
    std::vector<uint8_t> kept;
    kept.reserve(have + rest.size());
    kept.insert(kept.end(), got.begin(), got.end());
    kept.insert(kept.end(), rest.begin(), rest.end());
    socket->pending = std::move(kept);
    return -1;
  }
  socket->pending = std::move(rest);
  *bytes = std::move(got);
  return 1;
}

int close(uint32_t id) {
  std::shared_ptr<Socket> socket = Table().Remove(id);
  if (!socket) return -1;
  // Wakes a worker blocked on it; the descriptor closes with the last user.
  shutdown(socket->fd, SHUT_RDWR);
  return 1;
}

}  // namespace tcp
