#include "rur/session.h"

#include <unistd.h>

#include <filesystem>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>
#include <string>

#include "http/connection.h"
#include "platform/desktop/foreground.h"
#include "http/message.h"
#include "http/server-context.h"
#include "http/server.h"
#include "rur/authentication.h"
#include "rur/http-paths.h"
#include "rur/listening.h"
#include "rur/platform-text.h"
#include "ui/application.h"
#include "util/log.h"
#include "win/process.h"
#include "worker.h"

namespace {

// Every worker the session layer started, so that the exit can wait for the
// ones still finishing their last request.
struct StartedWorkers {
  std::mutex lock;
  std::vector<std::weak_ptr<Worker>> workers;
};

StartedWorkers& Started() {
  static StartedWorkers* started = new StartedWorkers;  // never destroyed: threads may outlive main
  return *started;
}

void RememberWorker(const std::shared_ptr<Worker>& worker) {
  StartedWorkers& started = Started();
  std::lock_guard guard(started.lock);
  std::erase_if(started.workers, [](const std::weak_ptr<Worker>& w) { return w.expired(); });
  started.workers.push_back(worker);
}

bool SendText(http::Connection* connection, const std::string& text) {
  if (connection->SendMessage(http::Message(text))) return true;
  VNT_LOG_WARNING("Unable to write the answer on the socket, closing...");
  connection->Close();
  return false;
}

void Authenticate(http::Connection* connection, std::string_view payload) {
  if (connection->GetSession().empty()) {
    std::string session;
    int32_t protocol = connection->GetProtocol();
    std::optional<std::string> answer = rurAnswerChallenge(payload, &session, &protocol);
    if (!answer) return;
    connection->SetSession(std::move(session));
    connection->SetProtocol(protocol);
    SendText(connection, *answer);
    return;
  }
  std::string session = connection->GetSession();
  bool accepted = rurCheckSessionToken(payload, &session);
  connection->SetSession(std::move(session));
  if (!accepted) return;
  connection->SetAuthenticated(true);
  if (http::Server* server = connection->GetServer())
    connection->SetMessageLimit(server->GetContext().maxMessageSize);
  SendText(connection, "OK");
}

// The first request of the client's first alias makes this instance the
// client's own and starts the one spare instance that takes over listening.
// Later aliases find the switch made and start nothing: each spare is a whole
// program, and one per alias would pile up on the port range.
void Dedicate(http::Connection* connection) {
  http::Server* server = connection->GetServer();
  if (!server || server->GetKeptConnection().get() == connection) return;
  server->Stop(connection);
  rurUpdateStatus();
  if (ui::Application* app = ui::GetApplication()) app->SetStatus("Status: Waiting for alias");
  // Another client may have taken the instance first: this one was closed.
  if (server->GetKeptConnection().get() == connection) rurStartSpareInstance();
}

void Route(http::Connection* connection, http::Message& message) {
  if (message.opcode == http::kOpPong) return;
  // The message is the connection's and ends with this call: its bytes move
  // on to the worker instead of being copied.
  http::ByteBuffer& payload = message.payload;
  uint16_t alias = 0;
  if (connection->GetProtocol() == 1) alias = static_cast<uint16_t>(payload[0] << 8 | payload[1]);

  // The common case: a worker of the alias is running and takes it.
  {
    std::lock_guard guard(connection->GetWorkersLock());
    http::Connection::WorkerMap& workers = connection->GetWorkers();
    auto found = workers.find(alias);
    if (found != workers.end() && found->second->Post(payload)) return;
  }
  // A new worker's parent is the desktop's foreground window at this moment;
  // asked outside the lock (it talks to the X server).
  const WindowId parent = win::GetForegroundWindow();

  bool started = false;
  std::shared_ptr<Worker> worker;
  {
    std::lock_guard guard(connection->GetWorkersLock());
    http::Connection::WorkerMap& workers = connection->GetWorkers();
    auto found = workers.find(alias);
    // A worker that is ending takes nothing more; a new one serves the alias.
    if (found != workers.end() && found->second->Post(payload)) return;
    // A worker replacing one that is ending keeps its parent window.
    worker = std::make_shared<Worker>(connection, alias, found != workers.end() ? found->second->GetParent() : parent);
    workers[alias] = worker;
    started = worker->Start();
    if (started) RememberWorker(worker);
  }
  // The switch, and with it the spare instance for the next client, comes
  // before the request reaches its worker: a request that ends this process
  // must still leave an instance on the port range.
  if (started) Dedicate(connection);
  worker->Post(payload);
}

}  // namespace

void rurInstallSessionCallbacks(http::ServerContext* context) {
  context->onOpenConnection = _rurOpenConnectionHandler;
  context->onCloseConnection = _rurCloseConnectionHandler;
  context->onRequest = _rurRequestHandler;
  context->onConnect = _rurConnectHandler;
  context->onReady = _rurReadyHandler;
  context->onMessage = _rurMessageHandler;
  context->onClose = _rurCloseHandler;
  context->onAcceptError = _rurAcceptErrorHandler;
}

void rurWaitForWorkers(std::chrono::milliseconds limit) {
  std::vector<std::shared_ptr<Worker>> running;
  {
    StartedWorkers& started = Started();
    std::lock_guard guard(started.lock);
    for (const std::weak_ptr<Worker>& weak : started.workers)
      if (std::shared_ptr<Worker> worker = weak.lock()) running.push_back(std::move(worker));
  }
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (const std::shared_ptr<Worker>& worker : running) {
    while (worker->IsRunning() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void rurStartSpareInstance() {
  ui::Application* app = ui::GetApplication();
  if (!app || app->GetInstalledPath().empty()) return;
  std::string command = "\"" + app->GetInstalledPath() + "\" --restarted";
  if (app->IsLogNetOp()) command += " --lognetop";
  std::error_code error;
  std::string folder = std::filesystem::current_path(error).string();
  win::RunProcess(command.c_str(), win::SW_SHOWNORMAL, nullptr, error ? nullptr : folder.c_str(), false, false,
                  false);
}

void _rurOpenConnectionHandler(http::Server*, http::Connection*) { rurUpdateStatus(); }

void _rurCloseConnectionHandler(http::Server* server, http::Connection* connection) {
  rurUpdateStatus();
  if (!connection->IsWebSocket()) return;
  // Only the client this instance was dedicated to ends it; a connection that
  // ends while listening (or that the switch to the dedicated state closed)
  // leaves the instance serving.
  if (!server || server->GetKeptConnection().get() != connection) return;
  if (ui::Application* app = ui::GetApplication()) {
    app->SetExitCode(0);
    app->ExitMainLoop();
  }
}

bool _rurRequestHandler(http::Connection* connection, http::Request* request) {
  VNT_LOG_DEBUG("New request received from %s: %s %s", connection->GetPeer().address.c_str(),
                request->Method().c_str(), request->Uri().c_str());
  http::Server* server = connection->GetServer();
  PathAction action = PathAction::kNone;
  http::Response response = rurAnswerRequest(connection, *request, server ? &server->GetContext() : nullptr, &action);
  // Answer first: the program may be gone soon after the exit request.
  bool sent = connection->SendResponse(response);
  if (action != PathAction::kNone) {
    if (ui::Application* app = ui::GetApplication()) {
      app->SetExitCode(action == PathAction::kRestart ? ui::kExitRelaunch : 0);
      app->ExitMainLoop();
    }
  }
  return sent;
}

bool _rurConnectHandler(http::Connection* connection) {
  VNT_LOG_DEBUG("New connection from %s", connection->GetPeer().address.c_str());
  return true;
}

void _rurReadyHandler(http::Connection* connection) {
  connection->SetMessageLimit(kUnauthenticatedMessageLimit);
  static const std::string* text = new std::string(rurPlatformText(rurPlatformFacts()));  // lives to the end
  connection->SendMessage(http::Message(*text));
}

void _rurMessageHandler(http::Connection* connection, http::Message* message) {
  if (message->payload.size() < 2) return;
  if (!connection->IsAuthenticated()) {
    Authenticate(connection, message->PayloadText());
    return;
  }
  Route(connection, *message);
}

void _rurCloseHandler(http::Connection* connection) {
  VNT_LOG_DEBUG("Connection closed from %s", connection->GetPeer().address.c_str());
  // Stop() takes the workers lock itself (to leave the map), so it runs
  // outside it.
  std::vector<std::shared_ptr<Worker>> stopping;
  {
    std::lock_guard guard(connection->GetWorkersLock());
    for (auto& [alias, worker] : connection->GetWorkers()) stopping.push_back(worker);
  }
  for (const std::shared_ptr<Worker>& worker : stopping) worker->Stop();
}

void _rurAcceptErrorHandler(http::Server*) {
  if (ui::Application* app = ui::GetApplication()) {
    app->SetExitCode(ui::kExitRelaunch);
    app->ExitMainLoop();
  }
}
