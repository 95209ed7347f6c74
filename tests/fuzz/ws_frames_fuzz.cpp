// The WebSocket frame reader fed the same bytes whole and in random pieces:
// no crash, no read outside, nothing held beyond the message limit, and the
// same messages, replies and verdict however the bytes were cut.
//
// Input: a byte for the limit, a byte of piece sizes per piece, then the
// stream (the piece sizes are read from the input's end, so corpus entries
// stay readable frames at the front).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_quiet.h"
#include "http/frame.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietPrivateProcess();
  return 0;
}

namespace {

// Every event the reader reports, as text, in order.
class Recorder : public http::FrameSink {
 public:
  explicit Recorder(uint64_t limit) : _limit(limit) {}
  void OnFrameMessage(http::Message& message) override {
    // A whole message within the limit: text or binary, never a lone
    // continuation (that is a protocol error, answered with a close).
    if (message.payload.size() > _limit) std::abort();
    if (message.opcode != http::kOpText && message.opcode != http::kOpBinary) std::abort();
    events += "M" + std::to_string(message.opcode) + ":";
    events.append(message.payload.begin(), message.payload.end());
    events += '\n';
  }
  void OnFrameReply(const http::Message& reply) override {
    events += "R" + std::to_string(reply.opcode) + ":";
    events.append(reply.payload.begin(), reply.payload.end());
    events += '\n';
  }
  std::string events;

 private:
  uint64_t _limit;
};

struct Outcome {
  std::string events;
  bool ok = true;
  size_t left = 0;
};

Outcome Feed(const std::vector<uint8_t>& stream, const std::vector<size_t>& pieces, uint64_t limit) {
  http::FrameReader reader(limit);
  Recorder sink(limit);
  Outcome outcome;
  std::vector<uint8_t> buffer;
  size_t at = 0;
  for (size_t piece : pieces) {
    if (!outcome.ok) break;
    size_t n = std::min(piece, stream.size() - at);
    buffer.insert(buffer.end(), stream.begin() + at, stream.begin() + at + n);
    at += n;
    outcome.ok = reader.Parse(buffer, sink);
  }
  if (outcome.ok && at < stream.size()) {
    buffer.insert(buffer.end(), stream.begin() + at, stream.end());
    outcome.ok = reader.Parse(buffer, sink);
  }
  outcome.events = sink.events;
  outcome.left = outcome.ok ? buffer.size() : 0;
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The limit: small ones reach the refusal path, 0 means the default.
  uint8_t limitByte = data[0];
  uint64_t limit = limitByte == 0 ? http::kDefaultMessageLimit : limitByte * 16u;
  size_t pieceCount = data[1] % 16;
  if (size < 2 + pieceCount) return 0;
  std::vector<size_t> pieces;
  for (size_t i = 0; i < pieceCount; ++i) pieces.push_back(data[size - 1 - i] % 64);
  std::vector<uint8_t> stream(data + 2, data + size - pieceCount);

  // One frame decoded on its own never claims more than it was given.
  http::Message frame(http::kOpText);
  bool fin = false;
  size_t consumed = 0;
  if (http::rurDecodeFrame(stream, limit, frame, fin, consumed) == http::FrameResult::kComplete &&
      (consumed > stream.size() || frame.payload.size() > limit))
    std::abort();

  Outcome whole = Feed(stream, {stream.size()}, limit);
  Outcome cut = Feed(stream, pieces, limit);
  if (whole.ok != cut.ok || whole.events != cut.events || whole.left != cut.left) std::abort();
  return 0;
}
