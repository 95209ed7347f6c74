#include "http/connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>

#include "http/handshake.h"
#include "http/header.h"
#include "http/request.h"
#include "http/response.h"
#include "http/server.h"
#include "http/sigpipe-guard.h"
#include "http/tls-library.h"
#include "util/log.h"
#include "util/spin.h"
#include "worker.h"

namespace http {

namespace {

constexpr size_t kReadSize = 256 * 1024;
// The receive buffer's room kept between messages.
constexpr size_t kKeptBuffer = 4 * kReadSize;
// A file body is read and written in pieces of this size.
constexpr size_t kFilePiece = 64 * 1024;

// The file a static GET names below root, or empty when the URI is absolute
// or climbs out of root.
std::filesystem::path ResolveStaticPath(const ServerContext& context, const std::string& uri) {
  namespace fs = std::filesystem;
  const fs::path root = fs::path(context.root).lexically_normal();
  if (uri == "/") {
    for (const auto& name : context.defaultDocuments) {
      std::error_code ec;
      const fs::path candidate = root / name;
      if (fs::is_regular_file(candidate, ec)) return candidate;
    }
    return root;
  }
  const fs::path relative(uri.size() > 0 && uri[0] == '/' ? uri.substr(1) : uri);
  if (relative.empty() || relative.is_absolute() || relative.has_root_name() || relative.has_root_directory()) {
    return {};
  }
  const fs::path resolved = (root / relative).lexically_normal();
  const fs::path inside = resolved.lexically_relative(root);
  if (inside.empty() || *inside.begin() == "..") return {};
  return resolved;
}

}  // namespace

Connection::Connection(Server* server, int socket, ssl_ctx_st* sslctx, std::shared_ptr<const ServerContext> context)
    : _server(server),
      _context(context ? std::move(context) : std::make_shared<const ServerContext>()),
      _socket(socket),
      _sslctx(sslctx),
      _shutdownSocket(socket) {
  _frames.SetLimit(_context->maxMessageSize);
  if (_sslctx == nullptr) return;
  // A TLS context comes from the loaded library.
  const TlsApi& tls = *TlsLibrary();
  tls.SSL_CTX_up_ref(_sslctx);
  // Made here, before any thread can send, so _ssl never changes while the
  // connection is shared. The TLS handshake happens within the first read.
  _ssl = tls.SSL_new(_sslctx);
  if (_ssl != nullptr && tls.SSL_set_fd(_ssl, _socket) == 1) {
    tls.SSL_set_accept_state(_ssl);
    // TLS reads and writes take turns on the TLS object; a non-blocking
    // socket lets a reader waiting for data give way to a writer.
    fcntl(_socket, F_SETFL, fcntl(_socket, F_GETFL, 0) | O_NONBLOCK);
  } else if (_ssl != nullptr) {
    tls.SSL_free(_ssl);
    _ssl = nullptr;
  }
}

Connection::~Connection() {
  if (_socket >= 0) {
    VNT_LOG_DEBUG("Connession close - socket:%d", _socket);
    ::close(_socket);
  }
  if (_ssl != nullptr) TlsLibrary()->SSL_free(_ssl);
  if (_sslctx != nullptr) TlsLibrary()->SSL_CTX_free(_sslctx);
}

bool Connection::Start(std::shared_ptr<Server> server) {
  {
    std::lock_guard lock(_endLock);
    _running = true;
  }
  try {
    std::thread([self = shared_from_this(), server = std::move(server)]() mutable {
      self->Entry(std::move(server));
    }).detach();
    return true;
  } catch (const std::system_error&) {
    std::lock_guard lock(_endLock);
    _running = false;
    return false;
  }
}

void Connection::WaitForEnd() {
  std::unique_lock lock(_endLock);
  _endSignal.wait(lock, [this] { return !_running; });
}

bool Connection::IsOwnThread() const {
  std::lock_guard lock(_endLock);
  return _running && _threadId == std::this_thread::get_id();
}

void Connection::Entry(std::shared_ptr<Server> server) {
  {
    std::lock_guard lock(_endLock);
    _threadId = std::this_thread::get_id();
  }
  VNT_LOG_DEBUG("Entry connession thread - this:%p", static_cast<void*>(this));
  const ServerContext& context = *_context;

  // A server configured for TLS never falls back to plain text.
  const bool usable = _sslctx == nullptr || _ssl != nullptr;
  if (!usable) VNT_LOG_ERROR("Error creating SSL - socket:%d", _socket);

  sockaddr_in address{};
  socklen_t addressLength = sizeof(address);
  if (getpeername(_socket, reinterpret_cast<sockaddr*>(&address), &addressLength) == 0 &&
      address.sin_family == AF_INET) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof(text));
    _peer.address = text;
    _peer.port = ntohs(address.sin_port);
    VNT_LOG_MESSAGE("Accepted a new connection from %s:%d - socket:%d", _peer.address.c_str(), _peer.port,
                    _socket);
  } else {
    VNT_LOG_MESSAGE("Accepted a new connection from <unknown> - socket:%d", _socket);
  }

  while (usable && IsOpen()) {
    const int32_t count = Read(_buffer);
    // Requests first: bytes behind an upgrade in the same read are frames.
    if (!_websocket) HandleRequests();
    if (_websocket && _buffer.size() >= 2) ParseFrame();
    // The room a large message took is not kept for the small ones after it.
    if (_buffer.capacity() > kKeptBuffer && _buffer.size() <= kKeptBuffer) _buffer.shrink_to_fit();
    if (count <= 0) break;
  }

  _open = false;
  ReleaseSocket();
  _buffer = {};
  _readBlock.reset();
  _frames.Reset();
  if (_websocket && context.onClose) context.onClose(this);
  // Out of the map before the last call-back, which may count the map; the
  // connection is freed once this thread lets go of it.
  if (server) server->Forget(this);
  if (context.onCloseConnection) context.onCloseConnection(server.get(), this);
  // Workers the session layer left running would wait on a dead connection.
  StopRemainingWorkers();
  VNT_LOG_DEBUG("Exit Connection thread - this:%p", static_cast<void*>(this));

  {
    std::lock_guard lock(_endLock);
    _running = false;
  }
  _endSignal.notify_all();
}

void Connection::StopRemainingWorkers() {
  WorkerMap workers;
  {
    std::lock_guard lock(_workersLock);
    workers.swap(_workers);
  }
  for (auto& [alias, worker] : workers) worker->Stop();
}

void Connection::ReleaseSocket() {
  // Shutting down first wakes a writer blocked on a peer that stopped reading.
  Close();
  int socket;
  {
    std::lock_guard lock(_writeLock);
    socket = _socket;
    _socket = -1;
  }
  {
    std::lock_guard lock(_shutdownLock);
    _shutdownSocket = -1;
  }
  if (socket >= 0) ::close(socket);
}

bool Connection::Close() {
  _open = false;
  std::lock_guard lock(_shutdownLock);
  if (_shutdownSocket >= 0) ::shutdown(_shutdownSocket, SHUT_RDWR);
  return true;
}

int Connection::TlsCall(bool writing, const uint8_t* bytes, size_t length, int& error) {
  const TlsApi& tls = *TlsLibrary();
  for (;;) {
    int result;
    {
      std::lock_guard lock(_sslLock);
      tls.ERR_clear_error();
      // Reads write too (handshake, session tickets, alerts).
      SigpipeGuard guard;
      if (writing) {
        result = tls.SSL_write(_ssl, bytes, static_cast<int>(length));
      } else {
        result = tls.SSL_read(_ssl, const_cast<uint8_t*>(bytes), static_cast<int>(length));
      }
      error = result > 0 ? SSL_ERROR_NONE : tls.SSL_get_error(_ssl, result);
    }
    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) return result;
    pollfd wait{_socket, static_cast<short>(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
    if (::poll(&wait, 1, -1) < 0 && errno != EINTR) return -1;
    if (!IsOpen() && (wait.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      error = SSL_ERROR_SYSCALL;
      return -1;
    }
  }
}

void Connection::UnmapReadBlock::operator()(uint8_t* block) const { ::munmap(block, kReadSize); }

int32_t Connection::Read(std::vector<uint8_t>& buffer) {
  // Read into a block that is never cleared, then append only what came:
  // growing the buffer by a whole read's room would zero 256 KiB a read.
  if (!_readBlock) {
    void* mapped = ::mmap(nullptr, kReadSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return -1;
    _readBlock.reset(static_cast<uint8_t*>(mapped));
  }
  uint8_t* block = _readBlock.get();
  int32_t count;
  if (_ssl != nullptr) {
    int error = 0;
    count = TlsCall(false, block, kReadSize, error);
    if (count <= 0) count = error == SSL_ERROR_ZERO_RETURN ? 0 : -1;
  } else {
    count = static_cast<int32_t>(Receive(block, kReadSize));
  }
  if (count > 0) buffer.insert(buffer.end(), block, block + count);
  return count;
}

ssize_t Connection::Receive(uint8_t* block, size_t size) {
  ssize_t received = -1;
  // A WebSocket client's next message usually follows our reply within tens
  // of microseconds: watch for it a short while before sleeping in recv(),
  // since being woken costs about as much again.
  const auto arrived = [&] {
    received = ::recv(_socket, block, size, MSG_DONTWAIT);
    return received >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
  };
  if (_websocket && util::SpinUntil(arrived, util::kHandOffWatch)) return received;
  do {
    received = ::recv(_socket, block, size, 0);
  } while (received < 0 && errno == EINTR);
  return received;
}

bool Connection::Write(const uint8_t* bytes, size_t length) {
  if (_socket < 0) return false;
  if (_ssl == nullptr) return WriteTwo(bytes, length, nullptr, 0);
  size_t total = 0;
  while (total < length) {
    int error = 0;
    const int written = TlsCall(true, bytes + total, length - total, error);
    if (written <= 0) {
      if (error != SSL_ERROR_ZERO_RETURN) VNT_LOG_ERROR("SSL error while sending (%d)", error);
      break;
    }
    total += static_cast<size_t>(written);
  }
  return total == length;
}

bool Connection::WriteTwo(const uint8_t* first, size_t firstLength, const uint8_t* second, size_t secondLength) {
  if (_socket < 0) return false;
  iovec parts[2] = {{const_cast<uint8_t*>(first), firstLength}, {const_cast<uint8_t*>(second), secondLength}};
  const size_t length = firstLength + secondLength;
  size_t total = 0;
  while (total < length) {
    // Skip what already went.
    iovec* part = parts;
    size_t count = 2;
    size_t skip = total;
    while (count > 0 && skip >= part->iov_len) {
      skip -= part->iov_len;
      ++part;
      --count;
    }
    iovec rest[2] = {};
    for (size_t i = 0; i < count; ++i) rest[i] = part[i];
    rest[0].iov_base = static_cast<uint8_t*>(rest[0].iov_base) + skip;
    rest[0].iov_len -= skip;
    msghdr message{};
    message.msg_iov = rest;
    message.msg_iovlen = count;
    const ssize_t sent = ::sendmsg(_socket, &message, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      VNT_LOG_ERROR("Error while sending (%d)", errno);
      break;
    }
    total += static_cast<size_t>(sent);
  }
  return total == length;
}

bool Connection::WriteLocked(const uint8_t* bytes, size_t length) {
  std::lock_guard lock(_writeLock);
  return Write(bytes, length);
}

bool Connection::SendResponse(const Response& response) {
  if (response.BodyFile().empty()) {
    const std::string wire = response.Serialize();
    return WriteLocked(reinterpret_cast<const uint8_t*>(wire.data()), wire.size());
  }
  // A file goes out in bounded pieces, the head with the first of them.
  std::string head = response.Head();
  bool headSent = false;
  bool whole;
  {
    std::lock_guard lock(_writeLock);
    whole = ReadBodyFile(response, kFilePiece, [&](std::span<const uint8_t> piece) {
      if (headSent) return Write(piece.data(), piece.size());
      headSent = true;
      head.append(piece.begin(), piece.end());
      return Write(reinterpret_cast<const uint8_t*>(head.data()), head.size());
    });
    if (whole && !headSent) whole = Write(reinterpret_cast<const uint8_t*>(head.data()), head.size());
  }
  if (!whole) {
    // The length is announced: a cut answer must not look whole to the peer.
    VNT_LOG_ERROR("Unable to send the file %s, closing", response.BodyFile().c_str());
    Close();
  }
  return whole;
}

bool Connection::SendMessage(const Message& message) {
  if (_ssl != nullptr) {
    std::vector<uint8_t> frame;
    rurEncodeFrame(message, frame);
    return WriteLocked(frame.data(), frame.size());
  }
  // Header and payload leave in one system call, the payload not copied.
  std::array<uint8_t, kMaxFrameHeader> header;
  const size_t headerLength = rurEncodeFrameHeader(message, header);
  std::lock_guard lock(_writeLock);
  return WriteTwo(header.data(), headerLength, message.payload.data(), message.payload.size());
}

void Connection::HandleRequests() {
  using Kind = RequestExtent::Kind;
  while (!_websocket && IsOpen()) {
    const RequestExtent extent = FindRequestExtent(_buffer);
    if (extent.kind == Kind::kIncomplete) return;
    if (extent.kind != Kind::kComplete) {
      RefuseRequest(extent.kind);
      return;
    }
    const size_t length = extent.headLength + extent.bodyLength;
    HandleRequest(std::span<const uint8_t>(_buffer.data(), length));
    _buffer.erase(_buffer.begin(), _buffer.begin() + static_cast<std::ptrdiff_t>(length));
  }
}

void Connection::RefuseRequest(RequestExtent::Kind kind) {
  using Kind = RequestExtent::Kind;
  const int32_t status = kind == Kind::kBodyTooLarge        ? Status::kRequestEntityTooLarge
                         : kind == Kind::kUnsupportedCoding ? Status::kNotImplemented
                                                            : Status::kBadRequest;
  VNT_LOG_WARNING("Refused a request from %s:%d (%d), closing", _peer.address.c_str(), _peer.port, status);
  // Where the next request would begin is unknown: answer and end.
  Response response(this, nullptr, Status(status), _context.get());
  if (!response.Headers().Has(header::kContentLength)) response.Headers().Set(header::kContentLength, "0");
  response.Headers().Set(header::kConnection, "close");
  SendResponse(response);
  _buffer.clear();
  LingerAndClose();
}

void Connection::LingerAndClose() {
  // Closing with unread bytes would reset the connection, and a reset can
  // destroy the answer before the peer reads it: end our side, then read and
  // drop what the peer still sends, for a short while.
  ::shutdown(_socket, SHUT_WR);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  uint8_t discard[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd wait{_socket, POLLIN, 0};
    // A signal (the hosted runtime's collector stops threads with them) only
    // cuts the wait short.
    const int ready = left.count() <= 0 ? 0 : ::poll(&wait, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    const ssize_t got = ::recv(_socket, discard, sizeof discard, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
  }
  Close();
}

bool Connection::HandleRequest(std::span<const uint8_t> bytes) {
  const ServerContext& context = *_context;
  Request request(this, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  const bool isGet = request.Method() == "GET";
  if (isGet && EqualsNoCase(request.Headers().Get(header::kUpgrade), "websocket")) {
    const auto& headers = request.Headers();
    if (headers.Get(header::kHost).empty() || headers.Get(header::kConnection).empty() ||
        headers.Get(header::kSecWebSocketKey).empty() || headers.Get(header::kSecWebSocketVersion).empty()) {
      return SendResponse(Response(this, &request, Status(Status::kBadRequest), &context));
    }
    if (context.onConnect && !context.onConnect(this)) return true;
    return WebSocketHandshake(request);
  }
  if (context.onRequest && context.onRequest(this, &request)) return true;
  if (!isGet) return false;
  return ServeFile(request);
}

bool Connection::ServeFile(const Request& request) {
  const ServerContext& context = *_context;
  const auto path = ResolveStaticPath(context, request.Uri());
  if (path.empty()) return SendResponse(Response(this, &request, Status(Status::kNotFound), &context));
  return SendResponse(Response(this, &request, path.string(), "", &context));
}

bool Connection::WebSocketHandshake(const Request& request) {
  const ServerContext& context = *_context;
  if (request.Headers().Get(header::kSecWebSocketVersion) != "13") {
    return SendResponse(Response(this, &request, Status(Status::kUpgradeRequired), &context));
  }
  Response response(this, &request, Status(Status::kSwitchingProtocols), &context);
  FillHandshakeHeaders(request.Headers(), context.host, response.Headers());
  SendResponse(response);
  _websocket = true;
  if (context.onReady) context.onReady(this);
  return true;
}

bool Connection::ParseFrame() {
  if (!_frames.Parse(_buffer, *this)) LingerAndClose();
  return true;
}

void Connection::OnFrameMessage(Message& message) {
  const ServerContext& context = *_context;
  if (context.onMessage) context.onMessage(this, &message);
}

void Connection::OnFrameReply(const Message& reply) { SendMessage(reply); }

}  // namespace http
