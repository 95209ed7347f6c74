#include "rur/listening.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "http/connection.h"
#include "http/server-context.h"
#include "http/server.h"
#include "protocol/protocol.h"
#include "rur/authentication.h"
#include "rur/session.h"
#include "rur/status.h"
#include "util/log.h"

namespace {

// The process-wide server and its context. Started and stopped on the GUI
// thread; connection threads read them through rurUpdateStatus.
struct ListeningState {
  std::mutex lock;
  std::shared_ptr<http::Server> server;
  std::unique_ptr<http::ServerContext> context;
};

// Never destroyed: connections that Stop() left running may still use it
// while the process exits.
ListeningState& State() {
  static ListeningState* state = new ListeningState;
  return *state;
}

std::atomic<bool> g_stopping{false};
std::atomic<uint16_t> g_listenPort{0};

}  // namespace

void rurUpdateStatus() {
  if (g_stopping.load()) return;
  std::shared_ptr<http::Server> server;
  {
    ListeningState& state = State();
    std::lock_guard guard(state.lock);
    server = state.server;
  }
  if (!server || !server->IsListening()) {
    rurPublishStatus(rurFormatStatus(false, {}, 0, 0));
    return;
  }
  long count = 0;
  {
    std::lock_guard guard(server->GetConnectionsLock());
    count = static_cast<long>(server->GetConnections().size());
  }
  const http::ServerContext& context = server->GetContext();
  rurPublishStatus(rurFormatStatus(true, context.host, context.port, count));
}

bool rurStartListening(const char* host, uint16_t first, uint16_t last) {
  rurCheckTokenKey();
  // The services must be in the dispatch table before the first client.
  static std::once_flag services;
  std::call_once(services, rurRegisterServices);
  ListeningState& state = State();
  std::shared_ptr<http::Server> server;
  http::ServerContext* context = nullptr;
  {
    std::lock_guard guard(state.lock);
    if (state.server && state.server->IsListening()) state.server->Stop();
    if (!state.context) state.context = std::make_unique<http::ServerContext>();
    if (!state.server) state.server = http::Server::Create();
    server = state.server;
    context = state.context.get();
  }
  context->host = host ? host : "127.0.0.1";
  rurInstallSessionCallbacks(context);

  for (uint32_t port = first; port <= last; ++port) {
    context->port = static_cast<int32_t>(port);
    if (server->Start(context)) {
      g_listenPort = static_cast<uint16_t>(context->port);
      rurUpdateStatus();
      return true;
    }
    server->Stop();
    VNT_LOG_WARNING("Unable to start connections on port %d", static_cast<int>(port));
  }
  rurUpdateStatus();
  return false;
}

bool rurStopListening() {
  g_stopping = true;
  ListeningState& state = State();
  std::shared_ptr<http::Server> server;
  {
    std::lock_guard guard(state.lock);
    server = std::move(state.server);
    state.context.reset();
  }
  if (!server) return true;
  // The program is ending: every connection still running (the kept one, and
  // those a plain Stop() leaves alone) is closed and waited for, so that no
  // connection thread is still at work while the process exits.
  std::vector<std::shared_ptr<http::Connection>> running;
  {
    std::lock_guard guard(server->GetConnectionsLock());
    for (const auto& [key, connection] : server->GetConnections()) running.push_back(connection);
  }
  if (std::shared_ptr<http::Connection> kept = server->GetKeptConnection()) running.push_back(kept);
  if (server->IsListening()) server->Stop();
  for (const std::shared_ptr<http::Connection>& connection : running) {
    if (connection->IsOwnThread()) continue;
    connection->Close();
    connection->WaitForEnd();
  }
  rurWaitForWorkers(std::chrono::seconds(2));
  return true;
}

uint16_t rurListeningPort() { return g_listenPort.load(); }

bool rurSendToPorts(uint16_t first, uint16_t last, bool restart) {
  const char* request = restart ? "GET /rur_restart HTTP/1.1\r\n\r\n" : "GET /rur_stop HTTP/1.1\r\n\r\n";
  size_t length = std::strlen(request);
  for (uint32_t port = first; port <= last; ++port) {
    int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0) continue;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
      (void)send(sock, request, length, MSG_NOSIGNAL);
    close(sock);
  }
  return true;
}
