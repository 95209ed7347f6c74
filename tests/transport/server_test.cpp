// The loopback server over real sockets: listening, stopping, static files,
// the handshake answers and what a misbehaving peer can do.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "http/request.h"
#include "http/response.h"
#include "server-fixture.h"

namespace testing_transport {
namespace {

namespace fs = std::filesystem;

// Empty subclass, so these tests share ServerFixture's setup under their own name.
class ServerTest : public ServerFixture {};

TEST_F(ServerTest, PortZeroReportsTheChosenPort) {
  http::ServerContext context = MakeContext();
  // Start writes the port it actually bound back into the context passed, and GetContext reports
  // the same port.
  ASSERT_TRUE(_server->Start(&context));
  EXPECT_GT(context.port, 0);
  EXPECT_EQ(_server->GetContext().port, context.port);
  EXPECT_TRUE(_server->IsListening());
  TestClient client;
  EXPECT_TRUE(client.Connect(context.port));
}

TEST_F(ServerTest, TakenPortFailsAndAStartOnAnotherPortServes) {
  auto holder = http::Server::Create();
  http::ServerContext taken = MakeContext();
  ASSERT_TRUE(holder->Start(&taken));

  http::ServerContext context = MakeContext();
  context.port = taken.port;
  // A failed Start leaves _server able to start again: after Stop, a start on port 0 gets a fresh
  // port and answers through _onRequest.
  EXPECT_FALSE(_server->Start(&context));
  EXPECT_TRUE(HasLog("Error socket bindings"));
  _server->Stop();

  _onRequest = [](http::Connection* connection, http::Request* request) {
    http::Response response(connection, request, http::Status(http::Status::kOk), &connection->GetContext());
    response.SetContent("served", "text/plain");
    return connection->SendResponse(response);
  };
  context.port = 0;
  ASSERT_TRUE(_server->Start(&context));
  EXPECT_NE(context.port, taken.port);
  TestClient client(context.port);
  const std::string answer = client.Get("/anything");
  // rfind with start 0 matches only at the beginning of the answer, so this checks the status line
  // itself.
  EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
  EXPECT_NE(answer.find("served"), std::string::npos);
  holder->Stop();
}

TEST_F(ServerTest, StopKeepingOneConnectionClosesTheOthers) {
  std::atomic<http::Connection*> keeper{nullptr};
  // The callback stops the server from inside the "take" message and echoes only afterwards, so
  // second's reply comes after the other two connections have been told to close.
  _onMessage = [&](http::Connection* connection, http::Message* message) {
    if (AsText(*message) == "take") {
      keeper = connection;
      _server->Stop(connection);
    }
    connection->SendMessage(*message);
  };
  const int port = StartServer();
  TestClient first(port), second(port), third(port);
  ASSERT_TRUE(first.Upgrade() && second.Upgrade() && third.Upgrade());

  ASSERT_TRUE(second.SendText("take"));
  http::Message reply(http::kOpText);
  ASSERT_TRUE(second.ReadFrame(reply));
  EXPECT_EQ(AsText(reply), "take");

  // first and third are closed by the server, so the WebSocket and connection close counts each
  // reach 2.
  EXPECT_TRUE(first.SeesEof());
  EXPECT_TRUE(third.SeesEof());
  EXPECT_TRUE(WaitFor([&] { return _closedWebSockets == 2 && _closedConnections == 2; }));
  // The kept connection is held apart from the connections list, which is empty after Stop; the
  // list is read under its lock.
  EXPECT_EQ(_server->GetKeptConnection().get(), keeper.load());
  EXPECT_FALSE(_server->IsListening());
  {
    std::lock_guard lock(_server->GetConnectionsLock());
    EXPECT_TRUE(_server->GetConnections().empty());
  }

  ASSERT_TRUE(second.SendText("still here"));
  ASSERT_TRUE(second.ReadFrame(reply));
  EXPECT_EQ(AsText(reply), "still here");
  TestClient late;
  // Listening has ended, so a new connect fails while second is still served.
  EXPECT_FALSE(late.Connect(port));
  EXPECT_TRUE(HasLog("Server closed on 127.0.0.1"));

  // Asking again changes nothing and the kept connection goes on.
  _server->Stop(keeper.load());
  EXPECT_EQ(_server->GetKeptConnection().get(), keeper.load());
  ASSERT_TRUE(second.SendText("again"));
  ASSERT_TRUE(second.ReadFrame(reply));
  EXPECT_EQ(AsText(reply), "again");
}

TEST_F(ServerTest, TwoConnectionsTakingTheServerAtOnceKeepExactlyOne) {
  std::atomic<int> arrived{0};
  // Each handler counts itself in and waits for the other, so both call Stop(connection) at nearly
  // the same moment and only one of them may win.
  _onMessage = [&](http::Connection* connection, http::Message*) {
    ++arrived;
    WaitFor([&] { return arrived == 2; });  // both decide at the same time
    _server->Stop(connection);
    connection->SendMessage(http::Message("kept"));
  };
  const int port = StartServer();
  TestClient a(port), b(port);
  ASSERT_TRUE(a.Upgrade() && b.Upgrade());
  ASSERT_TRUE(a.SendText("take") && b.SendText("take"));

  http::Message reply(http::kOpText);
  const bool aKept = a.ReadFrame(reply, 3000) && AsText(reply) == "kept";
  const bool bKept = b.ReadFrame(reply, 3000) && AsText(reply) == "kept";
  // Exactly one client gets "kept"; the other sees end of stream, leaving one closed connection
  // and an open kept one.
  EXPECT_NE(aKept, bKept);
  EXPECT_TRUE((aKept ? b : a).SeesEof());
  EXPECT_TRUE(WaitFor([&] { return _closedConnections == 1; }));
  ASSERT_NE(_server->GetKeptConnection(), nullptr);
  EXPECT_TRUE(_server->GetKeptConnection()->IsOpen());
}

TEST_F(ServerTest, StopWithoutExceptLeavesConnectionsServing) {
  EchoMessages();
  const int port = StartServer();
  TestClient client(port);
  ASSERT_TRUE(client.Upgrade());
  // Stop without a connection only ends listening; the upgraded connection still echoes and no
  // close hook runs.
  _server->Stop();
  EXPECT_FALSE(_server->IsListening());
  ASSERT_TRUE(client.SendText("after stop"));
  http::Message reply(http::kOpText);
  ASSERT_TRUE(client.ReadFrame(reply));
  EXPECT_EQ(AsText(reply), "after stop");
  EXPECT_EQ(_closedConnections, 0);
}

class StaticFileTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    // The directory name joins the process id and the test name so separate runs don't share or
    // delete each other's files; secret.txt lies beside site, outside the served root.
    _root = fs::temp_directory_path() / ("vnt-static-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(_root / "site" / "sub");
    Write(_root / "site" / "index.html", "<p>index</p>");
    Write(_root / "site" / "default.htm", "<p>default</p>");
    Write(_root / "site" / "sub" / "page.txt", "sub page");
    Write(_root / "secret.txt", "outside the root");
  }
  void TearDown() override {
    ServerTest::TearDown();
    fs::remove_all(_root);
  }
  static void Write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
  fs::path _root;
};

TEST_F(StaticFileTest, ServesBelowRootAndRefusesEverythingElse) {
  http::ServerContext context = MakeContext();
  context.root = (_root / "site").string();
  const int port = StartServer(context);
  struct Case {
    std::string uri;
    std::string status;
    std::string body;
  };
  // "/" maps to index.html; a ".." that stays inside the root is allowed, while any path leaving
  // it, by ".." or as an absolute path, gets the same 404 as a missing file. substr(0, 12) covers
  // "HTTP/1.1 " plus the three-digit status.
  const Case cases[] = {
      {"/", "200", "<p>index</p>"},
      {"/sub/page.txt", "200", "sub page"},
      {"/sub/../index.html", "200", "<p>index</p>"},
      {"/missing.html", "404", "404 - Not Found"},
      {"/../secret.txt", "404", "404 - Not Found"},
      {"/sub/../../secret.txt", "404", "404 - Not Found"},
      {"/" + (_root / "secret.txt").string(), "404", "404 - Not Found"},
  };
  for (const auto& c : cases) {
    TestClient client(port);
    const std::string answer = client.Get(c.uri);
    EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 " + c.status) << c.uri;
    EXPECT_NE(answer.find(c.body), std::string::npos) << c.uri << "\n" << answer;
  }
  // With index.html gone, "/" falls back to default.htm; with both gone it is a 404. Each check
  // uses a new client.
  fs::remove(_root / "site" / "index.html");
  TestClient fallback(port);
  EXPECT_NE(fallback.Get("/").find("<p>default</p>"), std::string::npos);
  fs::remove(_root / "site" / "default.htm");
  TestClient none(port);
  EXPECT_EQ(none.Get("/").substr(0, 12), "HTTP/1.1 404");
}

TEST_F(ServerTest, UpgradeAnswersStayInHttpModeWhenRefused) {
  const int port = StartServer();
  TestClient client(port);
  client.Send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Version: 13\r\n\r\n");
  // Without Sec-WebSocket-Key the answer is a 400 with a body, and an unsupported version gets a
  // bare 426. Both leave the connection in HTTP mode, so the same client can still upgrade and no
  // connection ends.
  const std::string missingKey = client.ReadHttpAnswer();
  EXPECT_EQ(missingKey.rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u) << missingKey;
  EXPECT_NE(missingKey.find("400 - Bad Request"), std::string::npos);

  client.Send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 8\r\n\r\n");
  EXPECT_EQ(client.ReadHttpAnswer(), "HTTP/1.1 426 Upgrade Required\r\n\r\n");

  ASSERT_TRUE(client.Upgrade());
  EXPECT_TRUE(WaitFor([&] {
    std::lock_guard lock(_lock);
    return _endedConnections.empty();
  }));
}

TEST_F(ServerTest, DeclinedRequestsGetNoAnswerAndTheConnectionGoesOn) {
  // A connect hook returning false declines requests: the POST gets nothing within the short read
  // wait and an upgrade fails, yet the connection stays open and a plain GET still gets a 404.
  _onConnect = [](http::Connection*) { return false; };
  const int port = StartServer();
  TestClient client(port);
  client.Send("POST /form HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\n\r\nbody");
  EXPECT_EQ(client.ReadSome(200), -1);
  EXPECT_FALSE(client.Upgrade(300));
  EXPECT_EQ(client.Get("/missing").substr(0, 12), "HTTP/1.1 404");
}

TEST_F(ServerTest, CloseCallBacksRunInOrderWhenThePeerLeaves) {
  const int port = StartServer();
  {
    // The client goes out of scope at the end of this block, which the test relies on to end the
    // connection; the close hooks must then run onClose before onCloseConnection.
    TestClient client(port);
    ASSERT_TRUE(client.Upgrade());
  }
  ASSERT_TRUE(WaitFor([&] { return _closedConnections == 1; }));
  std::lock_guard lock(_lock);
  EXPECT_EQ(_closeEvents, (std::vector<std::string>{"onClose", "onCloseConnection"}));
}

TEST_F(ServerTest, HandshakeAnswerAndControlFramesOverTheSocket) {
  EchoMessages();
  const int port = StartServer();
  TestClient client(port);
  client.Send("GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Protocol: chat\r\n"
              "Sec-WebSocket-Version: 13\r\n\r\n");
  // The answer must match byte for byte, header order included; the accept value is derived from
  // the given key and the requested protocol is echoed.
  EXPECT_EQ(client.ReadHttpAnswer(),
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
            "Access-Control-Allow-Credentials: true\r\nAccess-Control-Allow-Headers: content-type\r\n"
            "Access-Control-Allow-Origin: 127.0.0.1\r\nConnection: Upgrade\r\nSec-WebSocket-Protocol: chat\r\n"
            "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n");

  // One frame split over three writes arrives as one message.
  const Bytes frame = TestClient::Frame(http::kOpText, Bytes{'s', 'p', 'l', 'i', 't', '!'});
  // The frame is written in three pieces with pauses, so the server takes it in over several reads
  // yet must hand on one message.
  client.Send(Bytes(frame.begin(), frame.begin() + 1));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  client.Send(Bytes(frame.begin() + 1, frame.begin() + 5));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  client.Send(Bytes(frame.begin() + 5, frame.end()));
  http::Message reply(http::kOpText);
  ASSERT_TRUE(client.ReadFrame(reply));
  EXPECT_EQ(AsText(reply), "split!");

  // A ping is answered with a pong carrying the same payload, and an empty close frame with an
  // empty close; the connection still echoes text after that.
  client.SendFrame(http::kOpPing, Bytes{1, 2, 3});
  ASSERT_TRUE(client.ReadFrame(reply));
  EXPECT_EQ(reply.opcode, http::kOpPong);
  EXPECT_EQ(reply.payload, (Bytes{1, 2, 3}));

  client.SendFrame(http::kOpClose, {});
  ASSERT_TRUE(client.ReadFrame(reply));
  EXPECT_EQ(reply.opcode, http::kOpClose);
  EXPECT_TRUE(reply.payload.empty());
  client.SendText("open still");
  ASSERT_TRUE(client.ReadFrame(reply));
  EXPECT_EQ(AsText(reply), "open still");
}

TEST_F(ServerTest, OversizedMessagesCloseTheConnectionOnly) {
  EchoMessages();
  // Each connection gets a 16-byte message limit as soon as it is ready.
  _onReady = [](http::Connection* connection) { connection->SetMessageLimit(16); };
  const int port = StartServer();

  TestClient hostile(port);
  ASSERT_TRUE(hostile.Upgrade());
  // This frame must end only its own connection; a second client on the same server is still
  // served.
  hostile.Send(Bytes{0x82, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0, 0, 0, 0, 0, 1, 2, 3});
  EXPECT_TRUE(hostile.SeesEof());

  TestClient limited(port);
  ASSERT_TRUE(limited.Upgrade());
  http::Message reply(http::kOpText);
  // 16 bytes is exactly the limit and is echoed; 17 bytes closes the connection. With the hostile
  // one, that makes 2 WebSocket closes.
  limited.SendText("sixteen bytes ok");
  ASSERT_TRUE(limited.ReadFrame(reply));
  EXPECT_EQ(AsText(reply), "sixteen bytes ok");
  limited.SendText("seventeen bytes!!");
  EXPECT_TRUE(limited.SeesEof());
  EXPECT_TRUE(WaitFor([&] { return _closedWebSockets == 2; }));
}

// Ended connections stay in the server's map while it listens, so what an
// unfinished message held must go when the connection ends.
TEST_F(ServerTest, EndedConnectionKeepsNoUnfinishedMessage) {
  const int port = StartServer();
  {
    TestClient client(port);
    ASSERT_TRUE(client.Upgrade());
    // The 60000-byte frame leaves an unfinished message on the server; the pause gives the server
    // time to read it before the client leaves.
    ASSERT_TRUE(client.SendFrame(http::kOpBinary, Bytes(60000, 'x'), false));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(WaitFor([&] { return _closedConnections == 1; }));
  http::Connection* ended = nullptr;
  {
    std::lock_guard lock(_lock);
    ended = _endedConnections.at(0);
  }
  // WaitForEnd makes sure the connection has finished ending before its pending frames are
  // inspected.
  ended->WaitForEnd();
  EXPECT_TRUE(ended->GetFrames().Pending().empty());
}

TEST_F(ServerTest, PeerResetDuringALargeWriteLeavesTheServerRunning) {
  // 48u << 20 is 48 MiB; the 4096-byte receive buffer on the client keeps the server's write from
  // finishing before the reset.
  AnswerWithBigMessage(48u << 20);
  const int port = StartServer();
  {
    TestClient client(port);
    ASSERT_TRUE(client.Upgrade());
    int small = 4096;
    setsockopt(client.Fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
    client.SendText("go");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    client.Reset();
  }
  // The big answer must have been tried once and its write must have failed once, and a new client
  // is still answered afterwards.
  EXPECT_TRUE(WaitFor([&] { return _bigAnswers == 1; }, 20000));
  EXPECT_EQ(_failedWrites, 1);
  TestClient next(port);
  EXPECT_EQ(next.Get("/none").substr(0, 12), "HTTP/1.1 404");
}

}  // namespace
}  // namespace testing_transport
