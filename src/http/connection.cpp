#include "http/connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "http/handshake.h"
#include "http/header.h"
#include "http/request.h"
#include "http/response.h"
#include "http/server.h"
#include "http/sigpipe-guard.h"
#include "util/log.h"
#include "worker.h"

namespace http {

namespace {

constexpr size_t kReadSize = 256 * 1024;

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
  SSL_CTX_up_ref(_sslctx);
  // Made here, before any thread can send, so _ssl never changes while the
  // connection is shared. The TLS handshake happens within the first read.
  _ssl = SSL_new(_sslctx);
  if (_ssl != nullptr && SSL_set_fd(_ssl, _socket) == 1) {
    SSL_set_accept_state(_ssl);
    // TLS reads and writes take turns on the TLS object; a non-blocking
    // socket lets a reader waiting for data give way to a writer.
    fcntl(_socket, F_SETFL, fcntl(_socket, F_GETFL, 0) | O_NONBLOCK);
  } else if (_ssl != nullptr) {
    SSL_free(_ssl);
    _ssl = nullptr;
  }
}

Connection::~Connection() {
  if (_socket >= 0) {
    VNT_LOG_DEBUG("Connession close - socket:%d", _socket);
    ::close(_socket);
  }
  if (_ssl != nullptr) SSL_free(_ssl);
  if (_sslctx != nullptr) SSL_CTX_free(_sslctx);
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
    if (_buffer.size() >= 2) {
      if (_websocket) {
        ParseFrame();
      } else {
        HandleRequest();
        _buffer.clear();
      }
    }
    if (count <= 0) break;
  }

  _open = false;
  ReleaseSocket();
  _buffer = {};
  _frames.Reset();
  if (_websocket && context.onClose) context.onClose(this);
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
  for (;;) {
    int result;
    {
      std::lock_guard lock(_sslLock);
      ERR_clear_error();
      // Reads write too (handshake, session tickets, alerts).
      SigpipeGuard guard;
      if (writing) {
        result = SSL_write(_ssl, bytes, static_cast<int>(length));
      } else {
        result = SSL_read(_ssl, const_cast<uint8_t*>(bytes), static_cast<int>(length));
      }
      error = result > 0 ? SSL_ERROR_NONE : SSL_get_error(_ssl, result);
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

int32_t Connection::Read(std::vector<uint8_t>& buffer) {
  const size_t start = buffer.size();
  buffer.resize(start + kReadSize);
  int32_t count;
  if (_ssl != nullptr) {
    int error = 0;
    count = TlsCall(false, buffer.data() + start, kReadSize, error);
    if (count <= 0) count = error == SSL_ERROR_ZERO_RETURN ? 0 : -1;
  } else {
    ssize_t received;
    do {
      received = ::recv(_socket, buffer.data() + start, kReadSize, 0);
    } while (received < 0 && errno == EINTR);
    count = static_cast<int32_t>(received);
  }
  buffer.resize(start + (count > 0 ? static_cast<size_t>(count) : 0));
  return count;
}

bool Connection::Write(const uint8_t* bytes, size_t length) {
  if (_socket < 0) return false;
  size_t total = 0;
  while (total < length) {
    if (_ssl != nullptr) {
      int error = 0;
      const int written = TlsCall(true, bytes + total, length - total, error);
      if (written <= 0) {
        if (error != SSL_ERROR_ZERO_RETURN) VNT_LOG_ERROR("SSL error while sending (%d)", error);
        break;
      }
      total += static_cast<size_t>(written);
    } else {
      const ssize_t sent = ::send(_socket, bytes + total, length - total, MSG_NOSIGNAL);
      if (sent < 0) {
        if (errno == EINTR) continue;
        VNT_LOG_ERROR("Error while sending (%d)", errno);
        break;
      }
      total += static_cast<size_t>(sent);
    }
  }
  return total == length;
}

bool Connection::WriteLocked(const uint8_t* bytes, size_t length) {
  std::lock_guard lock(_writeLock);
  return Write(bytes, length);
}

bool Connection::SendResponse(const Response& response) {
  const std::string wire = response.Serialize();
  return WriteLocked(reinterpret_cast<const uint8_t*>(wire.data()), wire.size());
}

bool Connection::SendMessage(const Message& message) {
  std::vector<uint8_t> frame;
  rurEncodeFrame(message, frame);
  return WriteLocked(frame.data(), frame.size());
}

bool Connection::HandleRequest() {
  const ServerContext& context = *_context;
  Request request(this, _buffer);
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
  if (!_frames.Parse(_buffer, *this)) Close();
  return true;
}

void Connection::OnFrameMessage(Message& message) {
  const ServerContext& context = *_context;
  if (context.onMessage) context.onMessage(this, &message);
}

void Connection::OnFrameReply(const Message& reply) { SendMessage(reply); }

}  // namespace http
