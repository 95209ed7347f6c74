// A small program around the loopback server for the end-to-end test: it
// listens on a free port of 127.0.0.1, prints "PORT <n>", answers every
// WebSocket message with the same message, and stops when its standard input
// closes.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <iostream>
#include <string>

#include "http/connection.h"
#include "http/server.h"
#include "util/log.h"

int main() {
  util::SetLogLevel(util::kLogError);
  auto server = http::Server::Create();
  http::ServerContext context;
  context.port = 0;
  static std::atomic<int> running{0};
  context.onOpenConnection = [](http::Server*, http::Connection*) { ++running; };
  context.onCloseConnection = [](http::Server*, http::Connection*) { --running; };
  context.onMessage = [](http::Connection* connection, http::Message* message) {
    http::Message echo(message->opcode);
    echo.payload = message->payload;
    connection->SendMessage(echo);
  };
  if (!server->Start(&context)) return 1;
  std::printf("PORT %d\n", context.port);
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  server->Stop();
  // Connections outlive Stop(); let them finish before the process ends.
  for (int i = 0; i < 500 && running > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return 0;
}
