// A server on a loopback port with recording call-backs and a captured log,
// shared by the server, TLS and worker tests.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "http/connection.h"
#include "http/server.h"
#include "test-client.h"
#include "util/log.h"

namespace testing_transport {

// Each test gets a fresh server from Create and a sink that appends every log message to _log.
// Tests change behaviour by assigning the std::function members, which the call-backs built in
// MakeContext forward to.
class ServerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    util::SetLogSink([this](const util::LogRecord& record) {
      std::lock_guard lock(_lock);
      _log.emplace_back(record.message);
    });
    _server = http::Server::Create();
  }

  void TearDown() override {
    _server->Stop();
    // Connections that Stop() left running end when their peers close; wait
    // until their call-backs, which reach this fixture, have all run.
    WaitFor([this] { return _closedConnections.load() >= _openedConnections.load(); });
    // The server is released only after that wait. The sink is removed last, so messages logged
    // during shutdown still land in _log.
    _server.reset();
    util::SetLogSink(nullptr);
  }

  // Port 0 lets Start choose a free port. The lambdas read the members only when called, so
  // handlers may be assigned after this returns. When no handler is set, onConnect accepts and
  // onRequest declines.
  http::ServerContext MakeContext() {
    http::ServerContext context;
    context.port = 0;
    context.onOpenConnection = [this](http::Server*, http::Connection*) { ++_openedConnections; };
    // The entry is recorded under the lock before the counter rises, so a WaitFor that sees the
    // count also finds the entry.
    context.onCloseConnection = [this](http::Server*, http::Connection* connection) {
      {
        std::lock_guard lock(_lock);
        _endedConnections.push_back(connection);
        _closeEvents.push_back("onCloseConnection");
      }
      ++_closedConnections;
    };
    context.onClose = [this](http::Connection* connection) {
      if (_onClose) _onClose(connection);
      {
        std::lock_guard lock(_lock);
        _closeEvents.push_back("onClose");
      }
      ++_closedWebSockets;
    };
    context.onConnect = [this](http::Connection* connection) { return _onConnect ? _onConnect(connection) : true; };
    context.onReady = [this](http::Connection* connection) {
      if (_onReady) _onReady(connection);
    };
    context.onMessage = [this](http::Connection* connection, http::Message* message) {
      if (_onMessage) _onMessage(connection, message);
    };
    context.onRequest = [this](http::Connection* connection, http::Request* request) {
      return _onRequest ? _onRequest(connection, request) : false;
    };
    return context;
  }

  // Starts the server on a free port; returns the port.
  int StartServer(http::ServerContext context) {
    // Start writes the chosen port back into the context, so the copy passed in carries it out.
    EXPECT_TRUE(_server->Start(&context));
    return context.port;
  }
  int StartServer() { return StartServer(MakeContext()); }

  // Echoes every message back on its connection.
  void EchoMessages() {
    _onMessage = [](http::Connection* connection, http::Message* message) { connection->SendMessage(*message); };
  }

  // Answers any message with one binary message of `size` bytes, counting
  // the answers and the failed writes.
  void AnswerWithBigMessage(size_t size) {
    // The payload is size bytes of 0x5A. Every attempt counts as an answer, and a false return
    // from SendMessage counts as a failed write.
    _onMessage = [this, size](http::Connection* connection, http::Message*) {
      http::Message big(http::kOpBinary);
      big.payload.assign(size, 0x5A);
      if (!connection->SendMessage(big)) ++_failedWrites;
      ++_bigAnswers;
    };
  }

  bool HasLog(std::string_view text) {
    std::lock_guard lock(_lock);
    for (const auto& line : _log) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  // Polls every 5 ms and returns false at the deadline instead of failing, so callers wrap it in
  // EXPECT or ASSERT.
  static bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  std::shared_ptr<http::Server> _server;
  std::function<void(http::Connection*)> _onReady;
  std::function<void(http::Connection*)> _onClose;
  std::function<bool(http::Connection*)> _onConnect;
  std::function<void(http::Connection*, http::Message*)> _onMessage;
  std::function<bool(http::Connection*, http::Request*)> _onRequest;
  // Atomic, because call-backs change them while the test thread reads them in WaitFor.
  std::atomic<int> _openedConnections{0};
  std::atomic<int> _closedConnections{0};
  std::atomic<int> _closedWebSockets{0};
  std::atomic<int> _bigAnswers{0};
  std::atomic<int> _failedWrites{0};
  // Guards _log, _endedConnections and _closeEvents.
  std::mutex _lock;
  std::vector<std::string> _log;
  std::vector<http::Connection*> _endedConnections;
  std::vector<std::string> _closeEvents;
};

}  // namespace testing_transport
