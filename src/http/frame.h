// WebSocket frames (RFC 6455 base framing) as pure byte work: encoding one
// outgoing message as one frame, decoding the frame at the front of a buffer,
// and assembling fragmented messages with the answers control frames need.
// Nothing here touches a socket, so every case is tested on plain buffers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "http/message.h"

namespace http {

// Default bound on one incoming message (a single frame or the joined
// fragments of one message).
inline constexpr uint64_t kDefaultMessageLimit = 64ull * 1024 * 1024;

// Status of the close frame that answers a peer breaking the framing rules.
inline constexpr uint16_t kCloseProtocolError = 1002;

// A close frame carrying kCloseProtocolError.
Message ProtocolErrorClose();

enum class FrameResult {
  kIncomplete,  // more bytes are needed; nothing was consumed
  kComplete,    // one frame was decoded
  kTooLarge,    // the announced length exceeds the limit: the peer must be dropped
};

// Appends the frame of the message to out: FIN set, the message's opcode, the
// shortest length form for payload.size(), never masked, then the payload.
void rurEncodeFrame(const Message& message, std::vector<uint8_t>& out);

// The longest frame header rurEncodeFrameHeader writes.
inline constexpr size_t kMaxFrameHeader = 10;
// Writes the header of the message's frame (what rurEncodeFrame puts before
// the payload) and returns its length: 2, 4 or 10.
size_t rurEncodeFrameHeader(const Message& message, std::array<uint8_t, kMaxFrameHeader>& header);

// Decodes the frame at the front of buffer into `into` (opcode, announced
// length, mask flag and key, unmasked payload appended). On kComplete,
// `consumed` is the frame's size in bytes and `fin` its FIN bit. A frame whose
// announced length exceeds `limit` gives kTooLarge as soon as its header is
// readable, without waiting for the payload.
FrameResult rurDecodeFrame(std::span<const uint8_t> buffer, uint64_t limit, Message& into, bool& fin,
                           size_t& consumed);

// What the frame reader asks of the connection it serves.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // A complete text or binary message, valid during the call only.
  virtual void OnFrameMessage(Message& message) = 0;
  // An automatic answer (close or pong) to send at once.
  virtual void OnFrameReply(const Message& reply) = 0;
};

// The reading half of a WebSocket connection: consumes complete frames from
// the front of a receive buffer, answers pings and closes, and joins the data
// frames of one message (control frames may come between its fragments).
class FrameReader {
 public:
  explicit FrameReader(uint64_t limit = kDefaultMessageLimit) : _limit(limit) {}

  // Lowers or raises the bound on one message; applies from the next frame.
  void SetLimit(uint64_t limit) { _limit = limit; }

  // Consumes every complete frame at the front of buffer and leaves an
  // incomplete one there. False when the peer broke the limit or sent a
  // continuation with no message begun or a new message inside a fragmented
  // one (those two are answered with a close of status 1002 first): the
  // connection must be closed (what was consumed before stays consumed).
  bool Parse(std::vector<uint8_t>& buffer, FrameSink& sink);

  // The message being assembled: its data frames joined so far (empty or one).
  const MessageArray& Pending() const { return _messages; }
  // Drops the message being assembled and its storage.
  void Reset() {
    _messages = {};
    _pendingBytes = 0;
  }

 private:
  uint64_t _limit;
  MessageArray _messages;
  uint64_t _pendingBytes = 0;
};

}  // namespace http
