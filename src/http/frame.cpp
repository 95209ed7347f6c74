/*
 * Encodes and decodes WebSocket frames on byte buffers and assembles their messages.
 * rurDecodeFrame reads one frame header, checks the announced length against a limit, then copies
 * and unmasks the payload. FrameReader::Parse calls it in a loop over a receive buffer, joining
 * data fragments into _messages and handing finished messages and control answers to a FrameSink.
 * _pendingBytes carries the size of the unfinished message between Parse calls, so the limit
 * covers a whole message however its frames are split across reads.
 */
#include "http/frame.h"

#include <cstring>

#include "util/log.h"

namespace http {

namespace {

bool IsDataOpcode(int32_t opcode) {
  return opcode == kOpContinuation || opcode == kOpText || opcode == kOpBinary;
}

uint64_t ReadBigEndian(std::span<const uint8_t> bytes) {
  uint64_t value = 0;
  // Most significant byte first: {0x01, 0x02} gives 258.
  for (uint8_t b : bytes) value = (value << 8) | b;
  return value;
}

// XORs byte i of bytes with key byte i mod 4, eight bytes a step.
void Unmask(uint8_t* bytes, size_t size, const std::array<uint8_t, 4>& key) {
  uint32_t key32;
  std::memcpy(&key32, key.data(), sizeof key32);
  // The key is copied twice into one 64-bit word. Each word starts at a multiple of 4, so XORing
  // whole words in memory order matches the byte-wise key[i % 4].
  const uint64_t key64 = (uint64_t{key32} << 32) | key32;
  size_t i = 0;
  for (; i + sizeof key64 <= size; i += sizeof key64) {
    uint64_t word;
    std::memcpy(&word, bytes + i, sizeof word);
    word ^= key64;
    std::memcpy(bytes + i, &word, sizeof word);
  }
  // The tail of size mod 8 bytes also starts at a multiple of 8, so i % 4 still lines up with the
  // key.
  for (; i < size; ++i) bytes[i] ^= key[i % 4];
}

}  // namespace

Message ProtocolErrorClose() {
  Message close(kOpClose);
  // A close payload begins with its status as two big-endian bytes.
  close.payload = {kCloseProtocolError >> 8, kCloseProtocolError & 0xFF};
  return close;
}

size_t rurEncodeFrameHeader(const Message& message, std::array<uint8_t, kMaxFrameHeader>& header) {
  const uint64_t n = message.payload.size();
  // 0x80 sets FIN; only the low four bits of the opcode are kept.
  header[0] = static_cast<uint8_t>(0x80 | (message.opcode & 0x0F));
  if (n <= 125) {
    header[1] = static_cast<uint8_t>(n);
    return 2;
  }
  if (n <= 0xFFFF) {
    header[1] = 126;
    header[2] = static_cast<uint8_t>(n >> 8);
    header[3] = static_cast<uint8_t>(n);
    return 4;
  }
  header[1] = 127;
  for (int i = 0; i < 8; ++i) header[2 + i] = static_cast<uint8_t>(n >> (56 - 8 * i));
  return 10;
}

void rurEncodeFrame(const Message& message, std::vector<uint8_t>& out) {
  std::array<uint8_t, kMaxFrameHeader> header;
  const size_t length = rurEncodeFrameHeader(message, header);
  out.reserve(out.size() + length + message.payload.size());
  out.insert(out.end(), header.begin(), header.begin() + static_cast<std::ptrdiff_t>(length));
  out.insert(out.end(), message.payload.begin(), message.payload.end());
}

FrameResult rurDecodeFrame(std::span<const uint8_t> buffer, uint64_t limit, Message& into, bool& fin,
                           size_t& consumed) {
  if (buffer.size() < 2) return FrameResult::kIncomplete;
  fin = (buffer[0] & 0x80) != 0;
  into.opcode = buffer[0] & 0x0F;
  into.masked = (buffer[1] & 0x80) != 0;
  uint64_t length = buffer[1] & 0x7F;
  size_t position = 2;
  if (length == 126) {
    if (buffer.size() < position + 2) return FrameResult::kIncomplete;
    length = ReadBigEndian(buffer.subspan(position, 2));
    position += 2;
  } else if (length == 127) {
    if (buffer.size() < position + 8) return FrameResult::kIncomplete;
    length = ReadBigEndian(buffer.subspan(position, 8));
    position += 8;
  }
  // Checked before anything waits for the payload, and never as
  // position + length, which a hostile 64-bit length would overflow.
  if (length > limit) return FrameResult::kTooLarge;
  into.length = length;
  if (into.masked) {
    if (buffer.size() < position + 4) return FrameResult::kIncomplete;
    for (size_t i = 0; i < 4; ++i) into.mask[i] = buffer[position + i];
    position += 4;
  }
  // Written as a subtraction so it cannot overflow; position is at most buffer.size() here because
  // each earlier step checked it.
  if (length > buffer.size() - position) return FrameResult::kIncomplete;

  if (into.opcode == kOpPing) VNT_LOG_MESSAGE("Received a PING");
  if (into.opcode == kOpPong) VNT_LOG_MESSAGE("Received a PONG");

  const size_t start = into.payload.size();
  const auto payload = buffer.subspan(position, static_cast<size_t>(length));
  into.payload.insert(into.payload.end(), payload.begin(), payload.end());
  // Only the bytes just appended are unmasked, since into may already hold payload from before.
  if (into.masked) Unmask(into.payload.data() + start, payload.size(), into.mask);
  consumed = position + static_cast<size_t>(length);
  return FrameResult::kComplete;
}

bool FrameReader::Parse(std::vector<uint8_t>& buffer, FrameSink& sink) {
  size_t offset = 0;
  bool withinLimit = true;
  while (offset < buffer.size()) {
    Message working(kOpText);
    bool fin = false;
    size_t consumed = 0;
    // Data frames count against what the message already holds.
    const uint64_t allowance = _limit > _pendingBytes ? _limit - _pendingBytes : 0;
    const auto result =
        rurDecodeFrame(std::span<const uint8_t>(buffer).subspan(offset), allowance, working, fin, consumed);
    if (result == FrameResult::kIncomplete) break;
    if (result == FrameResult::kTooLarge) {
      VNT_LOG_ERROR("WebSocket message over the limit of %llu bytes, closing",
                    static_cast<unsigned long long>(_limit));
      Reset();
      withinLimit = false;
      // Moving offset to the end makes the erase below drop the whole buffer, so nothing after the
      // bad frame is parsed later.
      offset = buffer.size();
      break;
    }
    offset += consumed;

    if (IsDataOpcode(working.opcode)) {
      // A continuation must continue a message, and a new message may not
      // begin inside another one.
      if ((working.opcode == kOpContinuation) == _messages.empty()) {
        VNT_LOG_ERROR("WebSocket fragments out of order, closing");
        Reset();
        sink.OnFrameReply(ProtocolErrorClose());
        withinLimit = false;
        offset = buffer.size();
        break;
      }
      _pendingBytes += working.payload.size();
      // Fragments are joined as they come, so what is held stays within the
      // limit however many (empty) fragments the peer sends.
      if (_messages.empty()) {
        _messages.push_back(std::move(working));
      } else {
        // The first frame's opcode and length stay on the assembled message; later fragments only
        // add bytes.
        ByteBuffer& joined = _messages.front().payload;
        joined.insert(joined.end(), working.payload.begin(), working.payload.end());
      }
      if (fin) {
        sink.OnFrameMessage(_messages.front());
        // Cleared only after the sink returns, because the message it was given is valid during
        // the call only.
        _messages.clear();
        _pendingBytes = 0;
      }
    } else if (working.opcode == kOpClose) {
      // The reply is a close with no status, and Parse keeps reading any frames after it.
      sink.OnFrameReply(Message(kOpClose));
    } else if (working.opcode == kOpPing) {
      Message pong(kOpPong);
      pong.payload = std::move(working.payload);
      sink.OnFrameReply(pong);
    }
    // Pongs and reserved opcodes are consumed and ignored.
  }
  // Only consumed bytes are removed; an incomplete frame stays at the front for the next call.
  buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(offset));
  return withinLimit;
}

}  // namespace http
