// A blocking loopback client for the server tests: raw bytes, HTTP answers
// and WebSocket frames (masked, as a browser sends them), with timeouts so a
// broken server fails a test instead of hanging it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "http/frame.h"

namespace testing_transport {

using Bytes = std::vector<uint8_t>;

class TestClient {
 public:
  TestClient() = default;
  explicit TestClient(int port) { Connect(port); }
  ~TestClient() { Close(); }
  TestClient(const TestClient&) = delete;
  TestClient& operator=(const TestClient&) = delete;

  bool Connect(int port) {
    _fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  }
  void Close() {
    if (_fd >= 0) ::close(_fd);
    _fd = -1;
  }
  // Closes with a reset instead of an orderly end.
  void Reset() {
    linger hard{1, 0};
    setsockopt(_fd, SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
    Close();
  }
  int Fd() const { return _fd; }

  bool Send(std::string_view bytes) { return Send(Bytes(bytes.begin(), bytes.end())); }
  bool Send(const Bytes& bytes) {
    size_t total = 0;
    while (total < bytes.size()) {
      const ssize_t sent = ::send(_fd, bytes.data() + total, bytes.size() - total, MSG_NOSIGNAL);
      if (sent <= 0) return false;
      total += static_cast<size_t>(sent);
    }
    return true;
  }

  // Reads what arrives within the timeout into the buffer. 0 when the peer
  // closed, -1 on timeout or error, else the count.
  int ReadSome(int timeoutMs = 5000) {
    pollfd wait{_fd, POLLIN, 0};
    if (::poll(&wait, 1, timeoutMs) <= 0) return -1;
    uint8_t chunk[65536];
    const ssize_t count = ::recv(_fd, chunk, sizeof(chunk), 0);
    if (count > 0) _buffer.insert(_buffer.end(), chunk, chunk + count);
    return static_cast<int>(count);
  }
  // True when the server closed the connection (EOF or reset) within the timeout.
  bool SeesEof(int timeoutMs = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
      const int count = ReadSome(100);
      if (count == 0) return true;
      if (count < 0 && errno != 0 && errno != EAGAIN) {
        pollfd wait{_fd, POLLIN, 0};
        if (::poll(&wait, 1, 0) > 0 && (wait.revents & (POLLERR | POLLHUP))) return true;
      }
    }
    return false;
  }

  // One HTTP answer: head and, when it names one, a body of Content-Length.
  std::string ReadHttpAnswer(int timeoutMs = 5000) {
    for (;;) {
      const std::string text(_buffer.begin(), _buffer.end());
      const size_t end = text.find("\r\n\r\n");
      if (end != std::string::npos) {
        size_t total = end + 4;
        const size_t field = text.find("Content-Length: ");
        if (field != std::string::npos && field < end) total += std::stoul(text.substr(field + 16));
        if (text.size() >= total) {
          _buffer.erase(_buffer.begin(), _buffer.begin() + static_cast<std::ptrdiff_t>(total));
          return text.substr(0, total);
        }
      }
      if (ReadSome(timeoutMs) <= 0) return {};
    }
  }

  std::string Get(std::string_view uri) {
    Send("GET " + std::string(uri) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    return ReadHttpAnswer();
  }

  // Upgrades to WebSocket; true on a 101 answer.
  bool Upgrade(int timeoutMs = 5000) {
    Send(
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    return ReadHttpAnswer(timeoutMs).rfind("HTTP/1.1 101 Switching Protocols\r\n", 0) == 0;
  }

  static Bytes Frame(int opcode, const Bytes& payload, bool fin = true) {
    Bytes frame{static_cast<uint8_t>((fin ? 0x80 : 0) | opcode)};
    const uint64_t n = payload.size();
    if (n <= 125) {
      frame.push_back(0x80 | static_cast<uint8_t>(n));
    } else if (n <= 0xFFFF) {
      frame.push_back(0x80 | 126);
      frame.push_back(static_cast<uint8_t>(n >> 8));
      frame.push_back(static_cast<uint8_t>(n));
    } else {
      frame.push_back(0x80 | 127);
      for (int shift = 56; shift >= 0; shift -= 8) frame.push_back(static_cast<uint8_t>(n >> shift));
    }
    const uint8_t key[4] = {0x12, 0x34, 0x56, 0x78};
    frame.insert(frame.end(), key, key + 4);
    for (size_t i = 0; i < payload.size(); ++i) frame.push_back(payload[i] ^ key[i % 4]);
    return frame;
  }
  bool SendFrame(int opcode, const Bytes& payload, bool fin = true) { return Send(Frame(opcode, payload, fin)); }
  bool SendText(std::string_view text) { return SendFrame(http::kOpText, Bytes(text.begin(), text.end())); }

  // The next frame from the server; false on timeout or close.
  bool ReadFrame(http::Message& message, int timeoutMs = 5000) {
    for (;;) {
      message = http::Message(http::kOpText);
      bool fin = false;
      size_t consumed = 0;
      if (http::rurDecodeFrame(_buffer, UINT64_MAX, message, fin, consumed) == http::FrameResult::kComplete) {
        _buffer.erase(_buffer.begin(), _buffer.begin() + static_cast<std::ptrdiff_t>(consumed));
        return true;
      }
      if (ReadSome(timeoutMs) <= 0) return false;
    }
  }

 private:
  int _fd = -1;
  Bytes _buffer;
};

inline std::string AsText(const http::Message& message) { return std::string(message.PayloadText()); }

}  // namespace testing_transport
