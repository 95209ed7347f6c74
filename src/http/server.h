// The loopback server: one listening TCP socket with an accept thread; every
// accepted socket becomes an http::Connection with a thread of its own. The
// server knows nothing of the application: everything the application does
// happens in the call-backs of its http::ServerContext.
//
// Lifetime: servers are shared objects (Create). Every connection thread holds
// its server until the thread ends, so a server that Stop() left with running
// connections stays valid for their call-backs even after its owner let go.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "http/server-context.h"

struct ssl_ctx_st;

namespace http {

class Connection;

class Server : public std::enable_shared_from_this<Server> {
 public:
  using ConnectionMap = std::map<Connection*, std::shared_ptr<Connection>>;

  static std::shared_ptr<Server> Create();
  ~Server();

  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds context->host:context->port, listens and starts the accept thread.
  // Port 0 asks the system for a port, written back into *context and into
  // the server's own copy. With a PEM file named, TLS is set up from it. On
  // failure the reason is logged and a listening socket may stay open until
  // the caller's Stop(). A successful start clears what an earlier Stop left
  // (the stopping state and the kept connection).
  bool Start(ServerContext* context);

  // Ends listening. With `except`: every other connection is closed and
  // waited for (their close call-backs run), `except` is kept running outside
  // the map. The switch to one kept connection happens once per server: a
  // later Stop(c) naming another connection only closes c. Without `except`
  // every connection is left running and leaves the map. Always true.
  bool Stop(Connection* except = nullptr);

  // The server's own copy of the context of its last Start (the reference
  // stays valid until the next Start).
  const ServerContext& GetContext() const;
  bool IsListening() const;

  // The connection map; hold GetConnectionsLock() while reading it.
  const ConnectionMap& GetConnections() const { return _connections; }
  std::mutex& GetConnectionsLock() const { return _connectionsLock; }

  // The connection that Stop(except) keeps, or none.
  std::shared_ptr<Connection> GetKeptConnection() const;

  // Drops an ended connection from the map; called by the connection's own
  // thread at its end, whose reference is then the last one the server had
  // a part in, so the connection is freed when that thread lets go of it.
  void Forget(Connection* connection);

 private:
  Server();
  void Entry(int listener, std::shared_ptr<const ServerContext> context);
  void CloseListener();
  // Closes the listener, waits for the accept thread and frees the TLS context.
  void EndListening();
  void Publish(std::shared_ptr<const ServerContext> context);

  std::shared_ptr<const ServerContext> _context;
  int _socket = -1;
  ssl_ctx_st* _sslctx = nullptr;
  std::thread _acceptThread;
  ConnectionMap _connections;
  std::shared_ptr<Connection> _keptConnection;
  bool _stopping = false;
  mutable std::mutex _connectionsLock;
};

}  // namespace http
