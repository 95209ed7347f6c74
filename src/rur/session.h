// The session layer: the server call-backs that authenticate each client,
// route its requests to the workers of its aliases, make the instance
// dedicated to the first client that sends a request, and end the program
// when that client leaves.
//
// Instance states: listening (any number of connections, none dedicated) ->
// dedicated (the first request of an authenticated client stopped the
// listening, started the one spare instance for the next client and kept only
// this connection) -> ended (the kept connection closed). In the listening state
// the end of a connection changes only the status text.
#pragma once

#include <chrono>
#include <cstdint>

namespace http {
class Server;
class Connection;
class Request;
struct Message;
struct ServerContext;
}  // namespace http

// Largest message a connection accepts until it has authenticated.
inline constexpr uint64_t kUnauthenticatedMessageLimit = 64 * 1024;

// Sets the session layer's call-backs in a server context.
void rurInstallSessionCallbacks(http::ServerContext* context);

// Starts the spare instance that takes over listening for the next client:
// the installed executable with "--restarted" (and "--lognetop" when .NET
// logging is on), in this process's folder, without waiting.
void rurStartSpareInstance();

// Waits, at most `limit`, for the workers still finishing after their
// connections closed (program exit: a worker blocked in a long request is
// left behind).
void rurWaitForWorkers(std::chrono::milliseconds limit);

void _rurOpenConnectionHandler(http::Server* server, http::Connection* connection);
void _rurCloseConnectionHandler(http::Server* server, http::Connection* connection);
bool _rurRequestHandler(http::Connection* connection, http::Request* request);
bool _rurConnectHandler(http::Connection* connection);
void _rurReadyHandler(http::Connection* connection);
void _rurMessageHandler(http::Connection* connection, http::Message* message);
void _rurCloseHandler(http::Connection* connection);
void _rurAcceptErrorHandler(http::Server* server);
