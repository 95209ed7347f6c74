// Workers behind a real WebSocket connection: parallel aliases, "EXIT", and a
// connection that closes while a handler runs. The routing here does what the
// session layer does: look the alias up and post under the workers lock, make
// a new worker when there is none or the old one is ending.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <optional>
#include <set>
#include <mutex>

#include "protocol/protocol.h"
#include "server-fixture.h"
#include "worker.h"

namespace testing_transport {
namespace {

// Request codes for the two handlers that SetUp registers and TearDown unregisters.
constexpr uint16_t kBlockingRequest = 250;
constexpr uint16_t kEchoRequest = 251;

// Lets a test hold the blocking handler until it opens the gate.
struct Gate {
  std::mutex lock;
  std::condition_variable signal;
  bool open = false;
  int entered = 0;
  int left = 0;
};
Gate g_gate;

// Counts its entry and notifies, so WaitForEntered can see it, then blocks until OpenGate.
uint8_t* BlockingHandler(Worker*, util::BufferReader*, uint32_t* length) {
  std::unique_lock lock(g_gate.lock);
  ++g_gate.entered;
  g_gate.signal.notify_all();
  g_gate.signal.wait(lock, [] { return g_gate.open; });
  ++g_gate.left;
  g_gate.signal.notify_all();
  return rurTextReply("released", length);
}

// Answers the method code and the worker's alias.
uint8_t* EchoHandler(Worker* worker, util::BufferReader* reader, uint32_t* length) {
  uint16_t method = 0;
  reader->GetUShort(&method);
  // Big-endian: method 0x0B on alias 2 gives 0, 0x0B, 0, 2.
  const uint8_t reply[4] = {static_cast<uint8_t>(method >> 8), static_cast<uint8_t>(method),
                            static_cast<uint8_t>(worker->GetAlias() >> 8), static_cast<uint8_t>(worker->GetAlias())};
  return rurBinaryReply(reply, length);
}

// Big-endian 16-bit fields: the alias only when one is given, as under protocol 1 where Route
// reads it from the first two bytes, then handle, request code and method.
Bytes Request(std::optional<uint16_t> alias, uint16_t handle, uint16_t request, uint16_t method = 0) {
  Bytes bytes;
  auto put = [&](uint16_t value) {
    bytes.push_back(static_cast<uint8_t>(value >> 8));
    bytes.push_back(static_cast<uint8_t>(value));
  };
  if (alias) put(*alias);
  put(handle);
  put(request);
  put(method);
  return bytes;
}

class WorkerTest : public ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    rurRegisterHandler(kBlockingRequest, BlockingHandler);
    rurRegisterHandler(kEchoRequest, EchoHandler);
    {
      std::lock_guard lock(g_gate.lock);
      g_gate.open = false;
      g_gate.entered = 0;
      g_gate.left = 0;
    }
    // _protocol is set by the test before StartServer and applied once the connection is ready.
    _onReady = [this](http::Connection* connection) { connection->SetProtocol(_protocol); };
    _onMessage = [this](http::Connection* connection, http::Message* message) { Route(connection, *message); };
    // Withdraws the workers outside the workers lock.
    _onClose = [](http::Connection* connection) {
      http::Connection::WorkerMap workers;
      {
        std::lock_guard lock(connection->GetWorkersLock());
        workers.swap(connection->GetWorkers());
      }
      // After the swap the connection's map is empty, so a later Route makes a new worker and does
      // not post to a stopping one.
      for (auto& [alias, worker] : workers) worker->Stop();
    };
  }
  void TearDown() override {
    // The gate opens first so that a handler still blocked can return; then the server stops and
    // each worker still alive is waited for.
    OpenGate();
    ServerFixture::TearDown();
    for (auto& worker : Created()) {
      if (auto alive = worker.lock()) alive->WaitForEnd();
    }
    rurRegisterHandler(kBlockingRequest, nullptr);
    rurRegisterHandler(kEchoRequest, nullptr);
  }

  void Route(http::Connection* connection, const http::Message& message) {
    // Under protocol 1 the alias is the first two payload bytes, big-endian; otherwise every
    // message goes to alias 0.
    const uint16_t alias = _protocol == 1 ? static_cast<uint16_t>(message.payload[0] << 8 | message.payload[1]) : 0;
    std::lock_guard lock(connection->GetWorkersLock());
    auto& workers = connection->GetWorkers();
    const auto found = workers.find(alias);
    std::vector<uint8_t> payload = message.payload;
    // Post fails when the worker is ending, as after EXIT, and the new worker then replaces it in
    // the map. All of this runs under the workers lock, so it never interleaves with the swap in
    // _onClose.
    if (found != workers.end() && found->second->Post(payload)) return;
    auto worker = std::make_shared<Worker>(connection, alias, 0);
    workers[alias] = worker;
    {
      std::lock_guard created(_createdLock);
      // Only weak pointers are kept, so tests can see a worker go away without keeping it alive.
      _created.push_back(worker);
    }
    ASSERT_TRUE(worker->Start());
    ASSERT_TRUE(worker->Post(payload));
  }

  std::vector<std::weak_ptr<Worker>> Created() {
    std::lock_guard lock(_createdLock);
    return _created;
  }

  static void OpenGate() {
    std::lock_guard lock(g_gate.lock);
    g_gate.open = true;
    g_gate.signal.notify_all();
  }
  static bool WaitForEntered(int count) {
    std::unique_lock lock(g_gate.lock);
    return g_gate.signal.wait_for(lock, std::chrono::seconds(5), [&] { return g_gate.entered >= count; });
  }

  int32_t _protocol = 0;
  std::mutex _createdLock;
  std::vector<std::weak_ptr<Worker>> _created;
};

TEST_F(WorkerTest, TwoAliasesAreServedInParallel) {
  _protocol = 1;
  const int port = StartServer();
  TestClient client(port);
  ASSERT_TRUE(client.Upgrade());

  ASSERT_TRUE(client.SendFrame(http::kOpBinary, Request(1, 0x11, kBlockingRequest)));
  // Alias 1's worker is now blocked in its handler, yet alias 2 must still be answered.
  ASSERT_TRUE(WaitForEntered(1));
  ASSERT_TRUE(client.SendFrame(http::kOpBinary, Request(2, 0x22, kEchoRequest, 0x0B)));
  http::Message reply(http::kOpText);
  ASSERT_TRUE(client.ReadFrame(reply));
  EXPECT_EQ(reply.opcode, http::kOpBinary);
  // alias 2 | handle 0x22 | length 4 | method 0x0B, alias 2
  EXPECT_EQ(reply.payload, (Bytes{0, 2, 0, 0x22, 0, 0, 0, 4, 0, 0x0B, 0, 2}));

  OpenGate();
  ASSERT_TRUE(client.ReadFrame(reply));
  // Alias 1, handle 0x11, length 9: "released" and its terminating zero.
  EXPECT_EQ(reply.payload, (Bytes{0, 1, 0, 0x11, 0, 0, 0, 9, 'r', 'e', 'l', 'e', 'a', 's', 'e', 'd', 0}));
  EXPECT_EQ(Created().size(), 2u);
}

TEST_F(WorkerTest, ExitEndsTheWorkerWithoutAReplyAndTheNextRequestMakesANewOne) {
  const int port = StartServer();
  TestClient client(port);
  ASSERT_TRUE(client.Upgrade());
  http::Message reply(http::kOpText);
  ASSERT_TRUE(client.SendFrame(http::kOpBinary, Request(std::nullopt, 1, kEchoRequest, 7)));
  ASSERT_TRUE(client.ReadFrame(reply));
  // With protocol 0 no alias is sent and none comes back: handle 1, length 4, method 7, alias 0.
  EXPECT_EQ(reply.payload, (Bytes{0, 1, 0, 0, 0, 4, 0, 7, 0, 0}));

  ASSERT_TRUE(client.SendFrame(http::kOpBinary, Bytes{'E', 'X', 'I', 'T'}));
  // Waits until nothing owns the first worker any more; EXIT itself gets no reply within 200 ms.
  ASSERT_TRUE(WaitFor([&] { return Created()[0].expired(); }));
  EXPECT_FALSE(client.ReadFrame(reply, 200));

  ASSERT_TRUE(client.SendFrame(http::kOpBinary, Request(std::nullopt, 2, kEchoRequest, 8)));
  ASSERT_TRUE(client.ReadFrame(reply));
  EXPECT_EQ(reply.payload, (Bytes{0, 2, 0, 0, 0, 4, 0, 8, 0, 0}));
  EXPECT_EQ(Created().size(), 2u);
}

TEST_F(WorkerTest, RequestsRightAfterExitAreNeverLost) {
  const int port = StartServer();
  TestClient client(port);
  ASSERT_TRUE(client.Upgrade());
  constexpr int kRounds = 40;
  Bytes burst;
  // Forty EXIT-and-request pairs go out in a single write, so each request may meet a worker that
  // is ending and must be routed to a new one.
  for (uint16_t round = 0; round < kRounds; ++round) {
    const Bytes exit = TestClient::Frame(http::kOpBinary, Bytes{'E', 'X', 'I', 'T'});
    const Bytes request = TestClient::Frame(http::kOpBinary, Request(std::nullopt, round, kEchoRequest, round));
    burst.insert(burst.end(), exit.begin(), exit.end());
    burst.insert(burst.end(), request.begin(), request.end());
  }
  ASSERT_TRUE(client.Send(burst));
  std::set<uint16_t> handles;
  http::Message reply(http::kOpText);
  // Stops at 40 distinct handles or when no frame arrives for 3 seconds.
  while (handles.size() < kRounds && client.ReadFrame(reply, 3000)) {
    handles.insert(static_cast<uint16_t>(reply.payload[0] << 8 | reply.payload[1]));
  }
  EXPECT_EQ(handles.size(), static_cast<size_t>(kRounds));
}

TEST_F(WorkerTest, ConnectionClosingWhileAHandlerRunsGetsNothingWritten) {
  const int port = StartServer();
  {
    TestClient client(port);
    ASSERT_TRUE(client.Upgrade());
    ASSERT_TRUE(client.SendFrame(http::kOpBinary, Request(std::nullopt, 5, kBlockingRequest)));
    ASSERT_TRUE(WaitForEntered(1));
  }
  ASSERT_TRUE(WaitFor([&] { return _closedWebSockets == 1; }));
  auto worker = Created().at(0).lock();
  ASSERT_NE(worker, nullptr);
  EXPECT_EQ(worker->GetConnection(), nullptr);
  OpenGate();
  worker->WaitForEnd();
  EXPECT_FALSE(worker->IsRunning());
  {
    std::lock_guard lock(g_gate.lock);
    EXPECT_EQ(g_gate.left, 1);
  }
  // With the connection gone, the released reply is not written, so neither write error is logged.
  EXPECT_FALSE(HasLog("Unable to write the answer on the socket"));
  EXPECT_FALSE(HasLog("Error while sending"));
}

}  // namespace
}  // namespace testing_transport
