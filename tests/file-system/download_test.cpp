// The URL download client against a small local HTTP server.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "http/client.h"
#include "http/message.h"

namespace {

// Answers each connection with `answer` (then closes), `count` times.
class OneShotServer {
 public:
  // Binding to port 0 lets the kernel pick a free loopback port, which getsockname reads back. The
  // thread serves a single connection: it reads until the blank line that ends the headers, stores
  // the request and sends the answer, or in silent mode holds the connection open until the
  // destructor sets _done.
  explicit OneShotServer(std::string answer, bool silent = false) : _answer(std::move(answer)), _silent(silent) {
    _fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(_fd, reinterpret_cast<sockaddr*>(&addr), &len);
    _port = ntohs(addr.sin_port);
    listen(_fd, 4);
    _thread = std::thread([this] {
      int c = accept4(_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      char buffer[4096];
      std::string request;
      while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = read(c, buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, static_cast<size_t>(n));
      }
      _request = request;
      if (!_silent) send(c, _answer.data(), _answer.size(), MSG_NOSIGNAL);
      while (_silent && !_done) usleep(10000);
      close(c);
    });
  }
  // _done is set before shutdown so a silent thread leaves its wait; shutting down the listening
  // socket wakes an accept4 that no client reached, so join can return.
  ~OneShotServer() {
    _done = true;
    shutdown(_fd, SHUT_RDWR);
    close(_fd);
    _thread.join();
  }
  // The mixed-case scheme checks that the client matches http without regard to case.
  std::string Url(const std::string& path = "/") const { return "hTTp://127.0.0.1:" + std::to_string(_port) + path; }
  const std::string& Request() const { return _request; }

 private:
  std::string _answer;
  bool _silent;
  int _fd = -1;
  uint16_t _port = 0;
  std::thread _thread;
  std::string _request;
  std::atomic<bool> _done{false};
};

struct Recorder {
  std::vector<std::string> messages;
  http::client::ProgressSender sender() {
    return [this](const http::Message& m) {
      // Copies each payload byte for byte and returns true for every message.
      messages.emplace_back(reinterpret_cast<const char*>(m.payload.data()), m.payload.size());
      return true;
    };
  }
};

// Packs each int as one raw byte, for comparison with message payloads.
std::string Hex(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

TEST(Download, BodyAndProgress) {
  std::string body(100000, 'a');
  OneShotServer server("HTTP/1.1 404 Not Found\r\nContent-Length: 100000\r\n\r\n" + body);
  Recorder recorder;
  std::string result;
  // The last argument, 9, appears as four big-endian bytes in the first message after 0xFF 0xFF 0
  // 1, and in the next-to-last message after 0x000186A0 = 100000 bytes received; the last message
  // is 0xFF 0xFF 0 3.
  ASSERT_TRUE(http::client::loadUrl(server.Url("/page?q=1").c_str(), recorder.sender(), result, 9));
  EXPECT_EQ(result, body);  // the status is not examined
  EXPECT_NE(server.Request().find("GET /page?q=1 HTTP/1.1\r\n"), std::string::npos);
  EXPECT_NE(server.Request().find("User-Agent: Ventaro Desktop\r\n"), std::string::npos);
  ASSERT_GE(recorder.messages.size(), 3u);
  EXPECT_EQ(recorder.messages.front(), Hex({0xFF, 0xFF, 0, 1, 0, 0, 0, 9}));
  EXPECT_EQ(recorder.messages.back(), Hex({0xFF, 0xFF, 0, 3}));
  EXPECT_EQ(recorder.messages[recorder.messages.size() - 2], Hex({0xFF, 0xFF, 0, 2, 0, 1, 0x86, 0xA0, 0, 0, 0, 9}));
}

TEST(Download, TruncatedBodyFailsAfterItsProgress) {
  OneShotServer server("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nonly this");
  Recorder recorder;
  std::string result = "stale";
  // A body shorter than its Content-Length fails and clears the stale result, yet the first and
  // last messages are still sent.
  EXPECT_FALSE(http::client::loadUrl(server.Url().c_str(), recorder.sender(), result, 0));
  EXPECT_EQ(result, "");
  ASSERT_GE(recorder.messages.size(), 2u);
  EXPECT_EQ(recorder.messages.front(), Hex({0xFF, 0xFF, 0, 1, 0, 0, 0, 0}));
  EXPECT_EQ(recorder.messages.back(), Hex({0xFF, 0xFF, 0, 3}));
}

TEST(Download, EmptyBodyRefusedSchemesAndNoServer) {
  {
    OneShotServer server("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    Recorder recorder;
    std::string result;
    EXPECT_TRUE(http::client::loadUrl(server.Url().c_str(), recorder.sender(), result, 0));
    EXPECT_EQ(recorder.messages, (std::vector<std::string>{Hex({0xFF, 0xFF, 0, 1, 0, 0, 0, 0}), Hex({0xFF, 0xFF, 0, 3})}));
  }
  // Unsupported schemes, a URL without a scheme and a port with no listener all fail before any
  // progress message is sent.
  for (const char* url : {"ftp://127.0.0.1/x", "file:///etc/passwd", "127.0.0.1/x", "http://127.0.0.1:1/"}) {
    Recorder recorder;
    std::string result;
    EXPECT_FALSE(http::client::loadUrl(url, recorder.sender(), result, 0)) << url;
    EXPECT_TRUE(recorder.messages.empty()) << url;
  }
  // A redirect to another scheme is refused as well.
  OneShotServer redirect("HTTP/1.1 302 Found\r\nLocation: file:///etc/passwd\r\nContent-Length: 0\r\n\r\n");
  std::string result;
  EXPECT_FALSE(http::client::loadUrl(redirect.Url().c_str(), http::client::ProgressSender(), result, 0));
}

TEST(Download, AStopTestEndsAWaitForASilentServer) {
  OneShotServer server("", true);
  std::string result;
  auto start = std::chrono::steady_clock::now();
  // The server never answers; the stop test turns true after 300 ms, and loadUrl returns false
  // instead of waiting on the socket.
  EXPECT_FALSE(http::client::loadUrl(server.Url().c_str(), http::client::ProgressSender(), result, 0,
                                     [&] { return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(300); }));
}

TEST(Download, BodyTextKeepsInvalidBytesAsTheirAnsiCharacter) {
  EXPECT_EQ(http::client::DecodeBody("caf\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_EQ(http::client::DecodeBody("caf\xE9!"), "caf\xC3\xA9!");          // E9 alone: é in 1252
  EXPECT_EQ(http::client::DecodeBody("\x80"), "\xE2\x82\xAC");              // 80 alone: €
  // An overlong sequence is not decoded as one character: each of its bytes is mapped on its own.
  EXPECT_EQ(http::client::DecodeBody("\xC0\xAF"), "\xC3\x80\xC2\xAF");      // overlong: two bytes
  EXPECT_EQ(http::client::DecodeBody("\xF0\x9F\x98\x80"), "\xF0\x9F\x98\x80");
}

}  // namespace
