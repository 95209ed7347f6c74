// The configuration record of the loopback server: where it listens, what it
// serves, its status pages and the call-backs through which the application
// sees connections, requests and WebSocket messages.
//
// The server keeps its own copy. Every call-back is optional (an empty
// std::function is skipped). onOpenConnection and onAcceptError run on the
// accept thread, all others on the connection's own thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace http {

class Server;
class Connection;
class Request;
struct Message;

struct ServerContext {
  // host "127.0.0.1", port 80, root = the current directory at construction,
  // the four default documents, no PEM file, the built-in 400 and 404 pages.
  ServerContext();

  // IPv4 address to bind (dotted form); also the Access-Control-Allow-Origin
  // value of the WebSocket handshake.
  std::string host;
  // TCP port; 0 asks the system for a free one, written back by the server.
  int32_t port = 80;
  // Serving directory of static files (UTF-8 path).
  std::string root;
  // Names tried, in this order, for the URI "/".
  std::vector<std::string> defaultDocuments;
  // PEM file with certificate and private key; empty means no TLS.
  std::string pemFile;

  // After a new connection's thread has started (accept thread).
  std::function<void(Server*, Connection*)> onOpenConnection;
  // Last thing of every connection thread, after onClose.
  std::function<void(Server*, Connection*)> onCloseConnection;
  // Every parsed request that is not a WebSocket upgrade, before any answer.
  // True: answered by the call-back. False: a GET is served as a static
  // file, any other method gets no answer.
  std::function<bool(Connection*, Request*)> onRequest;
  // A complete upgrade request, before the handshake; false refuses it
  // silently and the connection stays in HTTP mode.
  std::function<bool(Connection*)> onConnect;
  // After the 101 response has been written.
  std::function<void(Connection*)> onReady;
  // Each complete text or binary message; the message is valid during the
  // call only.
  std::function<void(Connection*, Message*)> onMessage;
  // End of the read loop of an upgraded connection.
  std::function<void(Connection*)> onClose;
  // Accepting failed while the server was not stopping (accept thread).
  std::function<void(Server*)> onAcceptError;

  // Templates of the bodies of 400 and 404 responses. "%CODE%",
  // "%DESCRIPTION%", "%METHOD%" and "%URI%" are filled in (method and URI
  // HTML-escaped).
  std::string badRequestPage;
  std::string notFoundPage;

  // Largest WebSocket message (or frame payload) a connection accepts, and
  // the most bytes it buffers while one is incomplete.
  uint64_t maxMessageSize = 64ull * 1024 * 1024;
};

// The built-in page templates set by the constructor.
const std::string& DefaultBadRequestPage();
const std::string& DefaultNotFoundPage();

}  // namespace http
