// The loopback server over real sockets: listening, stopping, static files,
// the handshake answers and what a misbehaving peer can do.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "http/request.h"
#include "http/response.h"
#include "server-fixture.h"

namespace testing_transport {
namespace {

namespace fs = std::filesystem;

// Gives these tests a suite name of their own over the shared fixture.
class ServerTest : public ServerFixture {};

// Start with port 0 fills in the chosen port, and the context the server keeps shows the same
// number. A client can then connect to it.
TEST_F(ServerTest, PortZeroReportsTheChosenPort) {
  http::ServerContext context = MakeContext();
  ASSERT_TRUE(_server->Start(&context));
  EXPECT_GT(context.port, 0);
  EXPECT_EQ(_server->GetContext().port, context.port);
  EXPECT_TRUE(_server->IsListening());
  TestClient client;
  EXPECT_TRUE(client.Connect(context.port));
}

// A second server already holding the port makes Start fail and log the binding error. The same
// Server object then starts again on port 0 and serves.
TEST_F(ServerTest, TakenPortFailsAndAStartOnAnotherPortServes) {
  auto holder = http::Server::Create();
  http::ServerContext taken = MakeContext();
  ASSERT_TRUE(holder->Start(&taken));

  http::ServerContext context = MakeContext();
  context.port = taken.port;
  EXPECT_FALSE(_server->Start(&context));
  EXPECT_TRUE(HasLog("Error socket bindings"));
  _server->Stop();

  // Answers every request with a 200 and the text served, returning what SendResponse reports.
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
  EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
  EXPECT_NE(answer.find("served"), std::string::npos);
  // The holder is not the fixture's server, so it is stopped here.
  holder->Stop();
}

// Stop given a connection closes the listener and every other connection but keeps that one, which
// goes on echoing. The server hands the kept connection out through GetKeptConnection and no
// longer lists it among its connections.
TEST_F(ServerTest, StopKeepingOneConnectionClosesTheOthers) {
  std::atomic<http::Connection*> keeper{nullptr};
  _onMessage = [&](http::Connection* connection, http::Message* message) {
    if (AsText(*message) == "take") {
      keeper = connection;
      // Called from inside the message call-back of the connection being kept; the echo below
      // still goes out on it.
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

  EXPECT_TRUE(first.SeesEof());
  EXPECT_TRUE(third.SeesEof());
  // The first and third clients each cause one onClose and one onCloseConnection.
  EXPECT_TRUE(WaitFor([&] { return _closedWebSockets == 2 && _closedConnections == 2; }));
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
  // With the listener closed, a new client cannot connect.
  EXPECT_FALSE(late.Connect(port));
  EXPECT_TRUE(HasLog("Server closed on 127.0.0.1"));

  // Asking again changes nothing and the kept connection goes on.
  _server->Stop(keeper.load());
  EXPECT_EQ(_server->GetKeptConnection().get(), keeper.load());
  ASSERT_TRUE(second.SendText("again"));
  ASSERT_TRUE(second.ReadFrame(reply));
  EXPECT_EQ(AsText(reply), "again");
}

// Both call-backs hold until both messages have arrived, then each asks to keep its own
// connection. Exactly one wins, the other client sees its connection end, and only one close is
// counted.
TEST_F(ServerTest, TwoConnectionsTakingTheServerAtOnceKeepExactlyOne) {
  std::atomic<int> arrived{0};
  _onMessage = [&](http::Connection* connection, http::Message*) {
    ++arrived;
    // Holds for at most WaitFor's default of 5 s.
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
  // Exactly one client must read "kept"; each read waits up to 3000 ms.
  EXPECT_NE(aKept, bKept);
  EXPECT_TRUE((aKept ? b : a).SeesEof());
  EXPECT_TRUE(WaitFor([&] { return _closedConnections == 1; }));
  ASSERT_NE(_server->GetKeptConnection(), nullptr);
  EXPECT_TRUE(_server->GetKeptConnection()->IsOpen());
}

// Stop without a connection only closes the listener. An upgraded client still gets its echo, and
// no connection counts as closed.
TEST_F(ServerTest, StopWithoutExceptLeavesConnectionsServing) {
  EchoMessages();
  const int port = StartServer();
  TestClient client(port);
  ASSERT_TRUE(client.Upgrade());
  _server->Stop();
  EXPECT_FALSE(_server->IsListening());
  ASSERT_TRUE(client.SendText("after stop"));
  http::Message reply(http::kOpText);
  ASSERT_TRUE(client.ReadFrame(reply));
  EXPECT_EQ(AsText(reply), "after stop");
  EXPECT_EQ(_closedConnections, 0);
}

// Each test gets its own root, named after the process id and the test name. secret.txt sits one
// level above the served site folder, so any path reaching it has escaped the root.
class StaticFileTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    _root = fs::temp_directory_path() / ("vnt-static-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(_root / "site" / "sub");
    Write(_root / "site" / "index.html", "<p>index</p>");
    Write(_root / "site" / "default.htm", "<p>default</p>");
    Write(_root / "site" / "sub" / "page.txt", "sub page");
    Write(_root / "secret.txt", "outside the root");
  }
  // The server is torn down before the files are removed.
  void TearDown() override {
    ServerTest::TearDown();
    fs::remove_all(_root);
  }
  static void Write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
  fs::path _root;
};

// A path with .. that stays inside the root is served. Any path climbing above the root, or an
// absolute path pasted after the slash, gets 404 like a missing file. The first 12 bytes are
// "HTTP/1.1 " plus the three-digit code.
TEST_F(StaticFileTest, ServesBelowRootAndRefusesEverythingElse) {
  http::ServerContext context = MakeContext();
  context.root = (_root / "site").string();
  const int port = StartServer(context);
  struct Case {
    std::string uri;
    std::string status;
    std::string body;
  };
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
  // With index.html gone, / falls back to default.htm; with both gone it is 404.
  fs::remove(_root / "site" / "index.html");
  TestClient fallback(port);
  EXPECT_NE(fallback.Get("/").find("<p>default</p>"), std::string::npos);
  fs::remove(_root / "site" / "default.htm");
  TestClient none(port);
  EXPECT_EQ(none.Get("/").substr(0, 12), "HTTP/1.1 404");
}

// A file larger than any piece the server reads or writes at once arrives
// whole, byte for byte, after a head announcing its size.
TEST_F(StaticFileTest, LargeFileIsSentWhole) {
  // 1536 KiB plus 321 bytes is 1573185 in all, so the size is no multiple of a round piece size.
  // Each byte follows (i * 7919) >> 5, so a piece out of place or repeated changes the content.
  std::string content(1536 * 1024 + 321, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 7919) >> 5);
  Write(_root / "site" / "big.bin", content);
  http::ServerContext context = MakeContext();
  context.root = (_root / "site").string();
  const int port = StartServer(context);
  TestClient client(port);
  const std::string answer = client.Get("/big.bin");
  ASSERT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer.substr(0, 200);
  EXPECT_NE(answer.find("Content-Length: " + std::to_string(content.size()) + "\r\n"), std::string::npos);
  const std::string body = answer.substr(answer.find("\r\n\r\n") + 4);
  EXPECT_EQ(body.size(), content.size());
  // EXPECT_TRUE rather than EXPECT_EQ keeps a failure from printing megabytes.
  EXPECT_TRUE(body == content);
  // The connection goes on after it.
  EXPECT_EQ(client.Get("/sub/page.txt").substr(0, 15), "HTTP/1.1 200 OK");
}

// A bad upgrade gets an HTTP answer and leaves the connection in HTTP mode. A missing
// Sec-WebSocket-Key gives the 400 page and version 8 a bare 426. A correct upgrade on the same
// connection then succeeds, with no connection ending.
TEST_F(ServerTest, UpgradeAnswersStayInHttpModeWhenRefused) {
  const int port = StartServer();
  TestClient client(port);
  client.Send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Version: 13\r\n\r\n");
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

// With onConnect refusing and onRequest declining, the POST gets no answer within 200 ms and the
// upgrade no 101 within 300 ms. A GET on the same connection is still answered with 404.
TEST_F(ServerTest, DeclinedRequestsGetNoAnswerAndTheConnectionGoesOn) {
  _onConnect = [](http::Connection*) { return false; };
  const int port = StartServer();
  TestClient client(port);
  client.Send("POST /form HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\nContent-Length: 4\r\n\r\nbody");
  EXPECT_EQ(client.ReadSome(200), -1);
  EXPECT_FALSE(client.Upgrade(300));
  EXPECT_EQ(client.Get("/missing").substr(0, 12), "HTTP/1.1 404");
}

// Requests are read up to the empty line ending their head, whatever the
// reads: a head in pieces is one request, requests in one read are each
// answered, and bytes after an upgrade are frames.
TEST_F(ServerTest, RequestsAreFramedByTheirHeadNotByTheReads) {
  std::atomic<int> requests{0};
  // Writes the method, URI, Host and each form field into the body, so every answer shows which
  // request it belongs to.
  _onRequest = [&](http::Connection* connection, http::Request* request) {
    ++requests;
    http::Response response(connection, request, http::Status(http::Status::kOk), &connection->GetContext());
    std::string body = request->Method() + " " + request->Uri() + " host=" + request->Headers().Get("Host");
    for (const http::Field& field : request->Form()) body += " " + field.name + "=" + field.value;
    response.SetContent(body, "text/plain");
    return connection->SendResponse(response);
  };
  EchoMessages();
  const int port = StartServer();
  auto bodyOf = [](const std::string& answer) { return answer.substr(answer.find("\r\n\r\n") + 4); };

  TestClient split(port);
  // The writes break the head inside a header name and between the CR and the LF of the empty
  // line.
  split.Send("GET /split HTTP/1.1\r\nHo");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  split.Send("st: 127.0.0.1\r\n\r");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  split.Send("\n");
  EXPECT_EQ(bodyOf(split.ReadHttpAnswer()), "GET /split host=127.0.0.1");

  TestClient pipelined(port);
  // Content-Length 7 covers exactly x=1&y=2, so GET follows at once. The third request declares 3
  // bytes, but only z= is sent.
  pipelined.Send(
      "POST /form HTTP/1.1\r\nHost: a\r\nContent-Type: application/x-www-form-urlencoded\r\n"
      "Content-Length: 7\r\n\r\nx=1&y=2GET /second HTTP/1.1\r\nHost: b\r\n\r\nPOST /third HTTP/1.1\r\n"
      "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 3\r\n\r\nz=");
  EXPECT_EQ(bodyOf(pipelined.ReadHttpAnswer()), "POST /form host=a x=1 y=2");
  EXPECT_EQ(bodyOf(pipelined.ReadHttpAnswer()), "GET /second host=b");
  EXPECT_EQ(pipelined.ReadSome(200), -1);  // the third waits for its body
  pipelined.Send("3");
  EXPECT_EQ(bodyOf(pipelined.ReadHttpAnswer()), "POST /third host= z=3");
  // One split request plus three pipelined ones.
  EXPECT_EQ(requests, 4);

  // The first frame rides in the upgrade's own segment.
  TestClient eager(port);
  const Bytes frame = TestClient::Frame(http::kOpText, Bytes{'e', 'a', 'r', 'l', 'y'});
  std::string upgrade =
      "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
  upgrade.append(frame.begin(), frame.end());
  eager.Send(upgrade);
  EXPECT_EQ(eager.ReadHttpAnswer().rfind("HTTP/1.1 101 ", 0), 0u);
  http::Message reply(http::kOpText);
  ASSERT_TRUE(eager.ReadFrame(reply));
  EXPECT_EQ(AsText(reply), "early");
}

// Requests over a bound never reach onRequest; the server answers with the given status and
// closes. The loop runs through kMaxRequestFields, so the field case has kMaxRequestFields + 1
// fields. The 413 comes from the declared length alone, with no body sent.
TEST_F(ServerTest, RequestsOverTheBoundsAreRefusedAndClosed) {
  std::atomic<int> requests{0};
  _onRequest = [&](http::Connection*, http::Request*) { return ++requests, false; };
  const int port = StartServer();
  std::string manyFields = "GET / HTTP/1.1\r\n";
  for (size_t i = 0; i <= http::kMaxRequestFields; ++i) manyFields += "X-" + std::to_string(i) + ": v\r\n";
  struct Case {
    const char* name;
    std::string bytes;
    const char* status;
  };
  const Case cases[] = {
      {"endless head", "GET / HTTP/1.1\r\nX: " + std::string(http::kMaxRequestHead, 'a'), "HTTP/1.1 400 "},
      {"too many fields", manyFields + "\r\n", "HTTP/1.1 400 "},
      {"body over the bound", "POST / HTTP/1.1\r\nContent-Length: 99999999\r\n\r\n", "HTTP/1.1 413 "},
      {"chunked body", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
       "HTTP/1.1 501 "},
  };
  for (const Case& c : cases) {
    TestClient client(port);
    client.Send(c.bytes);
    EXPECT_EQ(client.ReadHttpAnswer().rfind(c.status, 0), 0u) << c.name;
    EXPECT_TRUE(client.SeesEof()) << c.name;
  }
  EXPECT_EQ(requests, 0);
}

// A continuation with no message begun, or a new message inside a fragmented
// one, is answered with a close of status 1002 and the connection ends.
TEST_F(ServerTest, FragmentsOutOfOrderCloseWithProtocolError) {
  std::atomic<int> messages{0};
  _onMessage = [&](http::Connection*, http::Message*) { ++messages; };
  const int port = StartServer();
  // The first opening is a lone continuation frame. The second is a non-final text frame followed
  // by a binary frame before the text message is done.
  const std::vector<Bytes> openings[] = {
      {TestClient::Frame(http::kOpContinuation, Bytes{'x'})},
      {TestClient::Frame(http::kOpText, Bytes{'a'}, false), TestClient::Frame(http::kOpBinary, Bytes{'b'})},
  };
  for (const auto& frames : openings) {
    TestClient client(port);
    ASSERT_TRUE(client.Upgrade());
    for (const Bytes& frame : frames) client.Send(frame);
    http::Message reply(http::kOpText);
    ASSERT_TRUE(client.ReadFrame(reply));
    EXPECT_EQ(reply.opcode, http::kOpClose);
    // 0x03 0xEA is the status in network byte order: 3 * 256 + 234 = 1002.
    EXPECT_EQ(reply.payload, (Bytes{0x03, 0xEA}));
    EXPECT_TRUE(client.SeesEof());
  }
  EXPECT_EQ(messages, 0);
}

// The client leaves at the end of the block. The WebSocket close call-back must run before the
// connection close call-back.
TEST_F(ServerTest, CloseCallBacksRunInOrderWhenThePeerLeaves) {
  const int port = StartServer();
  {
    TestClient client(port);
    ASSERT_TRUE(client.Upgrade());
  }
  ASSERT_TRUE(WaitFor([&] { return _closedConnections == 1; }));
  std::lock_guard lock(_lock);
  EXPECT_EQ(_closeEvents, (std::vector<std::string>{"onClose", "onCloseConnection"}));
}

// The 101 answer lists its headers in a fixed order, echoes the requested protocol and sets
// Access-Control-Allow-Origin to the Host value.
TEST_F(ServerTest, HandshakeAnswerAndControlFramesOverTheSocket) {
  EchoMessages();
  const int port = StartServer();
  TestClient client(port);
  client.Send("GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Protocol: chat\r\n"
              "Sec-WebSocket-Version: 13\r\n\r\n");
  EXPECT_EQ(client.ReadHttpAnswer(),
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
            "Access-Control-Allow-Credentials: true\r\nAccess-Control-Allow-Headers: content-type\r\n"
            "Access-Control-Allow-Origin: 127.0.0.1\r\nConnection: Upgrade\r\nSec-WebSocket-Protocol: chat\r\n"
            "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n");

  // One frame split over three writes arrives as one message.
  const Bytes frame = TestClient::Frame(http::kOpText, Bytes{'s', 'p', 'l', 'i', 't', '!'});
  // The first cut leaves a single byte, so the frame header itself arrives in pieces.
  client.Send(Bytes(frame.begin(), frame.begin() + 1));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  client.Send(Bytes(frame.begin() + 1, frame.begin() + 5));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  client.Send(Bytes(frame.begin() + 5, frame.end()));
  http::Message reply(http::kOpText);
  ASSERT_TRUE(client.ReadFrame(reply));
  EXPECT_EQ(AsText(reply), "split!");

  // A ping is answered by a pong with the same payload.
  client.SendFrame(http::kOpPing, Bytes{1, 2, 3});
  ASSERT_TRUE(client.ReadFrame(reply));
  EXPECT_EQ(reply.opcode, http::kOpPong);
  EXPECT_EQ(reply.payload, (Bytes{1, 2, 3}));

  // A close with an empty payload is answered by an empty close, and the connection still echoes
  // afterwards.
  client.SendFrame(http::kOpClose, {});
  ASSERT_TRUE(client.ReadFrame(reply));
  EXPECT_EQ(reply.opcode, http::kOpClose);
  EXPECT_TRUE(reply.payload.empty());
  client.SendText("open still");
  ASSERT_TRUE(client.ReadFrame(reply));
  EXPECT_EQ(AsText(reply), "open still");
}

// The limit is set on every connection as it becomes ready.
TEST_F(ServerTest, OversizedMessagesCloseTheConnectionOnly) {
  EchoMessages();
  _onReady = [](http::Connection* connection) { connection->SetMessageLimit(16); };
  const int port = StartServer();

  TestClient hostile(port);
  ASSERT_TRUE(hostile.Upgrade());
  // A frame header announcing a length far over 16 bytes, followed by three payload bytes, ends
  // this connection alone.
  hostile.Send(Bytes{0x82, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0, 0, 0, 0, 0, 1, 2, 3});
  EXPECT_TRUE(hostile.SeesEof());

  TestClient limited(port);
  ASSERT_TRUE(limited.Upgrade());
  http::Message reply(http::kOpText);
  // Exactly 16 bytes of text pass, and the 17-byte text below ends the connection, so the limit is
  // inclusive.
  limited.SendText("sixteen bytes ok");
  ASSERT_TRUE(limited.ReadFrame(reply));
  EXPECT_EQ(AsText(reply), "sixteen bytes ok");
  limited.SendText("seventeen bytes!!");
  EXPECT_TRUE(limited.SeesEof());
  // One close for the hostile client and one for the limited one.
  EXPECT_TRUE(WaitFor([&] { return _closedWebSockets == 2; }));
}

// What an unfinished message held goes with the connection when it ends.
TEST_F(ServerTest, EndedConnectionKeepsNoUnfinishedMessage) {
  std::weak_ptr<http::Connection> ended;
  // The weak pointer expires only once the Connection object is freed.
  _onReady = [&](http::Connection* connection) { ended = connection->weak_from_this(); };
  const int port = StartServer();
  {
    TestClient client(port);
    ASSERT_TRUE(client.Upgrade());
    // A non-final 60000-byte frame starts a message that is still unfinished when the client
    // leaves.
    ASSERT_TRUE(client.SendFrame(http::kOpBinary, Bytes(60000, 'x'), false));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(WaitFor([&] { return _closedConnections == 1; }));
  EXPECT_TRUE(WaitFor([&] { return ended.expired(); }));
}

// Counts the entries of /proc/self/fd. Any descriptor the iterator itself holds is present in
// every count alike, so counts compare fairly.
size_t OpenDescriptors() {
  return static_cast<size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// A listening server sees a probe on every page load and a connection of
// every client that comes and goes: each ended connection, of whatever kind,
// must leave the map and be freed, and its descriptor closed.
TEST_F(ServerTest, EndedConnectionsOfEveryKindLeaveTheMapAndAreFreed) {
  std::mutex seenLock;
  std::vector<std::weak_ptr<http::Connection>> seen;
  http::ServerContext context = MakeContext();
  // Replaces the fixture's handler, so it must count _openedConnections itself, for the check
  // below and for TearDown.
  context.onOpenConnection = [&](http::Server*, http::Connection* connection) {
    {
      std::lock_guard lock(seenLock);
      seen.push_back(connection->weak_from_this());
    }
    ++_openedConnections;
  };
  _onRequest = [](http::Connection* connection, http::Request* request) {
    http::Response response(connection, request, http::Status(http::Status::kOk), &connection->GetContext());
    response.SetContent("probe", "text/plain");
    return connection->SendResponse(response);
  };
  const int port = StartServer(context);
  // The baseline is taken after Start, so the listening socket is already included.
  const size_t descriptors = OpenDescriptors();

  constexpr int kRounds = 60;
  // Each round opens an HTTP probe, a connection that sends nothing, and an upgraded one that
  // sends a text and leaves: 180 connections in all.
  for (int i = 0; i < kRounds; ++i) {
    {
      TestClient probe(port);
      ASSERT_EQ(probe.Get("/rur_probe").rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    }
    {
      TestClient silent(port);  // connects and leaves without a word
    }
    {
      TestClient socket(port);
      ASSERT_TRUE(socket.Upgrade());
      socket.SendText("unauthenticated");
    }
  }
  ASSERT_TRUE(WaitFor([&] { return _closedConnections == 3 * kRounds; }));
  EXPECT_EQ(_openedConnections, 3 * kRounds);
  EXPECT_TRUE(WaitFor([&] {
    std::lock_guard lock(_server->GetConnectionsLock());
    return _server->GetConnections().empty();
  }));
  EXPECT_TRUE(WaitFor([&] {
    std::lock_guard lock(seenLock);
    return std::all_of(seen.begin(), seen.end(), [](const auto& weak) { return weak.expired(); });
  }));
  EXPECT_TRUE(WaitFor([&] { return OpenDescriptors() == descriptors; })) << OpenDescriptors() << " " << descriptors;
}

TEST_F(ServerTest, PeerResetDuringALargeWriteLeavesTheServerRunning) {
  // 48 << 20 is 50331648 bytes, far beyond the 4096-byte receive buffer the client sets below.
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
  // Allows up to 20 s for the write to end. Exactly one write must fail, and a new client must
  // still be answered.
  EXPECT_TRUE(WaitFor([&] { return _bigAnswers == 1; }, 20000));
  EXPECT_EQ(_failedWrites, 1);
  TestClient next(port);
  EXPECT_EQ(next.Get("/none").substr(0, 12), "HTTP/1.1 404");
}

}  // namespace
}  // namespace testing_transport
