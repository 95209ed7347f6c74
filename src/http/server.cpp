#include "http/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <vector>

#include "http/connection.h"
#include "http/tls-library.h"
#include "util/log.h"

namespace http {

namespace {

// The TLS server context from one PEM file holding certificate and key, or
// none with the reason logged.
SSL_CTX* CreateTlsContext(const std::string& pemFile) {
  const TlsApi* tls = TlsLibrary();
  SSL_CTX* context = tls ? tls->SSL_CTX_new(tls->TLS_server_method()) : nullptr;
  if (context == nullptr) {
    VNT_LOG_ERROR("Unable to create SSL context");
    return nullptr;
  }
  // The key goes first: a certificate loaded over a key it does not match
  // drops the key, which the check below then reports as a mismatch (the
  // other order fails the key load with no word on why).
  if (tls->SSL_CTX_use_PrivateKey_file(context, pemFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
      tls->SSL_CTX_use_certificate_file(context, pemFile.c_str(), SSL_FILETYPE_PEM) != 1) {
    VNT_LOG_ERROR("Impossible to open PEM file %s", pemFile.c_str());
    tls->SSL_CTX_free(context);
    return nullptr;
  }
  if (tls->SSL_CTX_check_private_key(context) != 1) {
    VNT_LOG_ERROR("The private key does not match the public key certificate");
    tls->SSL_CTX_free(context);
    return nullptr;
  }
  tls->SSL_CTX_ctrl(context, SSL_CTRL_MODE, SSL_MODE_AUTO_RETRY, nullptr);
  return context;
}

}  // namespace

std::shared_ptr<Server> Server::Create() { return std::shared_ptr<Server>(new Server()); }

Server::Server() : _context(std::make_shared<const ServerContext>()) {}

const ServerContext& Server::GetContext() const {
  std::lock_guard lock(_connectionsLock);
  return *_context;
}

Server::~Server() {
  // Owners call Stop() first; this only makes sure no thread is left on us.
  EndListening();
  if (_keptConnection) {
    _keptConnection->Close();
    if (!_keptConnection->IsOwnThread()) _keptConnection->WaitForEnd();
  }
}

bool Server::IsListening() const {
  std::lock_guard lock(_connectionsLock);
  return _socket >= 0;
}

std::shared_ptr<Connection> Server::GetKeptConnection() const {
  std::lock_guard lock(_connectionsLock);
  return _keptConnection;
}

void Server::CloseListener() {
  int socket;
  {
    std::lock_guard lock(_connectionsLock);
    socket = _socket;
    _socket = -1;
  }
  if (socket >= 0) {
    // shutdown() wakes the accept thread; closing alone would not.
    ::shutdown(socket, SHUT_RDWR);
    ::close(socket);
  }
}

void Server::EndListening() {
  CloseListener();
  std::thread acceptThread;
  ssl_ctx_st* tls = nullptr;
  {
    std::lock_guard lock(_connectionsLock);
    acceptThread = std::move(_acceptThread);
    tls = _sslctx;
    _sslctx = nullptr;
  }
  if (acceptThread.joinable()) {
    if (acceptThread.get_id() == std::this_thread::get_id()) {
      acceptThread.detach();
    } else {
      acceptThread.join();
    }
  }
  // Connections hold their own references to the TLS context.
  if (tls != nullptr) TlsLibrary()->SSL_CTX_free(tls);
}

bool Server::Start(ServerContext* context) {
  {
    std::lock_guard lock(_connectionsLock);
    if (_acceptThread.joinable()) {
      VNT_LOG_ERROR("Unable to start the server on the specified port");
      return false;
    }
  }
  CloseListener();  // the socket a failed start left behind
  // Connections that an earlier Stop() left running keep the copy they were
  // made with; this start publishes copies of its own.
  ServerContext own = *context;
  Publish(std::make_shared<const ServerContext>(own));
  VNT_LOG_MESSAGE("Current server start of %s:%u...", own.host.c_str(),
                  static_cast<unsigned>(own.port));

  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) {
    VNT_LOG_ERROR("Unable to start the server on the specified port");
    return false;
  }
  {
    std::lock_guard lock(_connectionsLock);
    _socket = listener;
  }
  const int on = 1;
  setsockopt(listener, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on));
  // Lets a spare instance bind while the old instance's closed connections
  // linger; a live listener still refuses a second bind on Linux.
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));

  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(own.port));
  if (inet_pton(AF_INET, own.host.c_str(), &address.sin_addr) != 1 ||
      ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    VNT_LOG_ERROR("Error socket bindings");
    return false;
  }
  if (own.port == 0) {
    socklen_t length = sizeof(address);
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    own.port = ntohs(address.sin_port);
    context->port = own.port;
    Publish(std::make_shared<const ServerContext>(own));
  }
  if (::listen(listener, SOMAXCONN) != 0) {
    VNT_LOG_ERROR("Error during the listen socket");
    return false;
  }
  VNT_LOG_MESSAGE("Server started on %s:%u", own.host.c_str(), static_cast<unsigned>(own.port));

  if (!own.pemFile.empty()) {
    SSL_CTX* tls = CreateTlsContext(own.pemFile);
    if (tls == nullptr) return false;
    std::lock_guard lock(_connectionsLock);
    _sslctx = tls;
  }

  // Started under the lock, so a Stop() from one of its connections always
  // finds the thread to wait for.
  std::lock_guard lock(_connectionsLock);
  _stopping = false;
  _keptConnection.reset();
  try {
    _acceptThread = std::thread([this, listener, context = _context] { Entry(listener, context); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void Server::Forget(Connection* connection) {
  std::lock_guard lock(_connectionsLock);
  _connections.erase(connection);
}

void Server::Publish(std::shared_ptr<const ServerContext> context) {
  std::lock_guard lock(_connectionsLock);
  _context = std::move(context);
}

void Server::Entry(int listener, std::shared_ptr<const ServerContext> context) {
  VNT_LOG_DEBUG("Thread server entry - this:%p", static_cast<void*>(this));
  for (;;) {
    const int socket = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      bool stopping;
      {
        std::lock_guard lock(_connectionsLock);
        stopping = _stopping;
      }
      if (!stopping && context->onAcceptError) context->onAcceptError(this);
      break;
    }
    std::shared_ptr<Server> self = weak_from_this().lock();
    std::shared_ptr<Connection> connection;
    {
      std::lock_guard lock(_connectionsLock);
      if (_stopping || !self) {
        ::close(socket);
        continue;
      }
      // Replies are small and often several in flight: waiting for the
      // peer's acknowledgement before sending each (Nagle) only delays them.
      const int on = 1;
      setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
      connection = std::make_shared<Connection>(this, socket, _sslctx, context);
      _connections.emplace(connection.get(), connection);
    }
    if (!connection->Start(std::move(self))) {
      Forget(connection.get());
    } else if (context->onOpenConnection) {
      context->onOpenConnection(this, connection.get());
    }
  }
  VNT_LOG_DEBUG("thread server close - this:%p", static_cast<void*>(this));
}

bool Server::Stop(Connection* except) {
  std::vector<std::shared_ptr<Connection>> closing;
  bool keptElsewhere = false;
  {
    std::lock_guard lock(_connectionsLock);
    _stopping = true;
    if (except != nullptr && _keptConnection && _keptConnection.get() != except) {
      // The server already went to another connection: this one only leaves.
      keptElsewhere = true;
    } else {
      for (auto& [key, connection] : _connections) {
        if (except != nullptr && key != except) {
          closing.push_back(connection);
        } else if (key == except) {
          _keptConnection = connection;
        }
      }
      _connections.clear();
    }
  }
  if (keptElsewhere) except->Close();

  for (auto& connection : closing) {
    connection->Close();
    if (!connection->IsOwnThread()) connection->WaitForEnd();
  }
  closing.clear();

  EndListening();
  const auto& context = GetContext();
  VNT_LOG_MESSAGE("Server closed on %s:%u", context.host.c_str(), static_cast<unsigned>(context.port));
  return true;
}

}  // namespace http
