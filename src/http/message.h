// One WebSocket message (or one decoded frame) and the byte buffer type shared
// by messages, requests and responses.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace http {

using ByteBuffer = std::vector<uint8_t>;

enum Opcode : int32_t {
  kOpContinuation = 0,
  kOpText = 1,
  kOpBinary = 2,
  kOpClose = 8,
  kOpPing = 9,
  kOpPong = 10,
};

// A plain record; copying copies all fields.
struct Message {
  // That opcode, length 0, not masked, empty payload.
  explicit Message(int32_t opcode);
  // Text message (opcode 1): the bytes up to the terminating NUL; none for null.
  explicit Message(const char* text);
  // Text message (opcode 1): the bytes of the (UTF-8) text.
  explicit Message(std::string_view text);
  explicit Message(const std::string& text) : Message(std::string_view(text)) {}
  // Binary message (opcode 2): count bytes; empty when bytes is null or count 0.
  Message(const void* bytes, size_t count);

  std::string_view PayloadText() const {
    return {reinterpret_cast<const char*>(payload.data()), payload.size()};
  }

  int32_t opcode = kOpText;
  // Payload length announced by the frame this was decoded from (for an
  // assembled message, that of its first frame); 0 for messages built to be
  // sent, whose sender uses payload.size().
  uint64_t length = 0;
  bool masked = false;
  std::array<uint8_t, 4> mask{};
  ByteBuffer payload;
};

using MessageArray = std::vector<Message>;

}  // namespace http
