// One accepted TCP connection with a thread of its own: it reads the socket,
// answers HTTP/1.1 requests until the connection is upgraded to WebSocket,
// and from then on decodes frames and hands complete messages to the
// server's onMessage call-back. Any thread may send on it; each response and
// each frame is written whole under the connection's write lock.
//
// Closing: Close() shuts the socket down, which wakes the connection thread
// from its read and any writer from its send; the connection thread alone
// releases the descriptor, after the writers have let go of it, so no thread
// ever uses a descriptor number the system has handed out again.
//
// Lifetime: connections are shared. The server's map (until the connection
// ends), the connection's own thread (until it ends) and every worker serving
// it hold it, so an ended connection is freed once its workers let go. The
// thread also holds the server, so GetServer() is valid while the thread runs.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "http/frame.h"
#include "http/message.h"
#include "http/request.h"
#include "http/server-context.h"

struct ssl_ctx_st;
struct ssl_st;
class Worker;

namespace http {

class Server;
class Request;
class Response;

struct Peer {
  std::string address = "<unknown>";
  uint16_t port = 0;
};

class Connection : public std::enable_shared_from_this<Connection>, private FrameSink {
 public:
  using WorkerMap = std::map<uint16_t, std::shared_ptr<Worker>>;

  // Takes ownership of the socket; holds its own references to the TLS
  // context (none without TLS) and to the server's context it serves under.
  Connection(Server* server, int socket, ssl_ctx_st* sslctx, std::shared_ptr<const ServerContext> context);
  virtual ~Connection();

  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Starts the connection thread, which keeps `server` and this connection
  // alive until it ends. False when the thread could not be started.
  bool Start(std::shared_ptr<Server> server);

  // Writes the message as one unfragmented frame. True when every byte went.
  virtual bool SendMessage(const Message& message);
  // Writes the response (status line, headers, empty line, body).
  virtual bool SendResponse(const Response& response);
  // Shuts the socket down; the connection thread then ends. Always true.
  virtual bool Close();

  bool IsOpen() const { return _open.load(); }
  // True once the WebSocket handshake has been answered.
  bool IsWebSocket() const { return _websocket.load(); }
  // Written on the connection thread before any call-back runs.
  const Peer& GetPeer() const { return _peer; }
  Server* GetServer() const { return _server; }
  const ServerContext& GetContext() const { return *_context; }

  // Blocks until the connection thread has ended (at once when it never ran).
  void WaitForEnd();
  // True on the connection's own thread.
  bool IsOwnThread() const;

  // Session state, kept here for the session layer. Session token and
  // authenticated flag are used on the connection thread only.
  const std::string& GetSession() const { return _session; }
  void SetSession(std::string session) { _session = std::move(session); }
  bool IsAuthenticated() const { return _authenticated.load(); }
  void SetAuthenticated(bool authenticated) { _authenticated = authenticated; }
  // 0: requests carry no alias; 1: every request begins with a u16 alias.
  int32_t GetProtocol() const { return _protocol.load(); }
  void SetProtocol(int32_t protocol) { _protocol = protocol; }

  // The largest incoming WebSocket message; starts at the server context's
  // maxMessageSize. A peer that announces or sends more is disconnected.
  // Set on the connection thread (from its call-backs).
  void SetMessageLimit(uint64_t limit) { _frames.SetLimit(limit); }

  // Alias -> worker; hold GetWorkersLock() while using the map, and take no
  // other transport lock meanwhile.
  WorkerMap& GetWorkers() { return _workers; }
  std::mutex& GetWorkersLock() { return _workersLock; }

 protected:
  // One read of at most 256 KiB appended to buffer: the count, 0 when the
  // peer closed, negative on error.
  int32_t Read(std::vector<uint8_t>& buffer);
  // Writes every byte; the caller holds _writeLock.
  bool Write(const uint8_t* bytes, size_t length);

 private:
  void Entry(std::shared_ptr<Server> server);
  // recv() on a plain socket, retried after a signal.
  ssize_t Receive(uint8_t* block, size_t size);
  // Answers every whole request at the front of _buffer and drops its bytes;
  // stops at an incomplete one and after an upgrade (what follows is frames).
  void HandleRequests();
  // Answers a request over the bounds and closes (its end cannot be found).
  void RefuseRequest(RequestExtent::Kind kind);
  bool HandleRequest(std::span<const uint8_t> bytes);
  // Ends our side, drops what the peer still sends (at most a second), closes.
  void LingerAndClose();
  bool ServeFile(const Request& request);
  bool WebSocketHandshake(const Request& request);
  bool ParseFrame();
  void StopRemainingWorkers();
  void ReleaseSocket();
  bool WriteLocked(const uint8_t* bytes, size_t length);
  // Write() of two pieces in one system call where the socket takes them;
  // plain sockets only. The caller holds _writeLock.
  bool WriteTwo(const uint8_t* first, size_t firstLength, const uint8_t* second, size_t secondLength);
  int TlsCall(bool writing, const uint8_t* bytes, size_t length, int& error);

  // FrameSink
  void OnFrameMessage(Message& message) override;
  void OnFrameReply(const Message& reply) override;

  std::string _session;
  std::atomic<bool> _authenticated{false};
  WorkerMap _workers;
  std::atomic<int32_t> _protocol{0};
  Server* _server;
  std::shared_ptr<const ServerContext> _context;
  int _socket;
  std::atomic<bool> _open{true};
  Peer _peer;
  std::atomic<bool> _websocket{false};
  std::vector<uint8_t> _buffer;
  // Where each read lands before its bytes join _buffer (connection thread).
  // Mapped for the connection alone and unmapped when it ends: from the
  // allocator, the blocks of the many short connections (every probe) would
  // stay behind in its per-thread pools.
  struct UnmapReadBlock {
    void operator()(uint8_t* block) const;
  };
  std::unique_ptr<uint8_t, UnmapReadBlock> _readBlock;
  FrameReader _frames;
  ssl_st* _ssl = nullptr;
  ssl_ctx_st* _sslctx;
  std::mutex _writeLock;
  std::mutex _workersLock;
  // Guards the TLS object: reads and writes from different threads take turns.
  std::mutex _sslLock;

  // Guards the descriptor that Close() shuts down from any thread, so that it
  // is never one the connection thread has released meanwhile.
  std::mutex _shutdownLock;
  int _shutdownSocket;

  mutable std::mutex _endLock;
  std::condition_variable _endSignal;
  bool _running = false;
  std::thread::id _threadId;
};

}  // namespace http
