// The WebSocket frame codec and handshake values on plain buffers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/frame.h"
#include "http/handshake.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A client frame: FIN as given, masked with a fixed key.
Bytes ClientFrame(int opcode, std::string_view payload, bool fin = true, bool masked = true) {
  // The first byte carries FIN in its top bit and the opcode in its low bits; a final text frame
  // gives 0x81.
  Bytes frame{static_cast<uint8_t>((fin ? 0x80 : 0) | opcode)};
  const uint8_t maskBit = masked ? 0x80 : 0;
  // Only the 7-bit and 16-bit length forms are written, so payloads here stay below 65536; a 126
  // in the second byte means the next two bytes give the length, big-endian.
  if (payload.size() <= 125) {
    frame.push_back(maskBit | static_cast<uint8_t>(payload.size()));
  } else {
    frame.push_back(maskBit | 126);
    frame.push_back(static_cast<uint8_t>(payload.size() >> 8));
    frame.push_back(static_cast<uint8_t>(payload.size()));
  }
  const uint8_t key[4] = {0x37, 0xfa, 0x21, 0x3d};
  // The four key bytes sit between the length bytes and the payload.
  if (masked) frame.insert(frame.end(), key, key + 4);
  for (size_t i = 0; i < payload.size(); ++i) {
    // Payload byte i is XORed with key byte i mod 4; unmasked frames copy the bytes unchanged.
    frame.push_back(static_cast<uint8_t>(payload[i]) ^ (masked ? key[i % 4] : 0));
  }
  return frame;
}

// Records what the reader hands out: complete data messages in messages, and frames it wants sent
// back (pong, close) in replies, each copied so it outlives the parse.
struct RecordingSink : http::FrameSink {
  void OnFrameMessage(http::Message& message) override { messages.push_back(message); }
  void OnFrameReply(const http::Message& reply) override { replies.push_back(reply); }
  std::vector<http::Message> messages;
  std::vector<http::Message> replies;
};

std::string Text(const http::Message& message) { return std::string(message.PayloadText()); }

TEST(FrameEncode, HeaderFormsByPayloadSize) {
  struct Case {
    size_t size;
    Bytes header;
  };
  // 300 is 0x012C, so it takes the 126 marker and two length bytes; 65536 no longer fits in 16
  // bits and takes 127 plus eight bytes, and 70000 is 0x011170. 0x82 is FIN plus the binary
  // opcode, and no second byte has the mask bit.
  const Case cases[] = {
      {0, {0x82, 0x00}},
      {125, {0x82, 0x7D}},
      {126, {0x82, 0x7E, 0x00, 0x7E}},
      {300, {0x82, 0x7E, 0x01, 0x2C}},
      {65535, {0x82, 0x7E, 0xFF, 0xFF}},
      {65536, {0x82, 0x7F, 0, 0, 0, 0, 0, 0x01, 0x00, 0x00}},
      {70000, {0x82, 0x7F, 0, 0, 0, 0, 0, 0x01, 0x11, 0x70}},
  };
  for (const auto& c : cases) {
    http::Message message(http::kOpBinary);
    message.payload.assign(c.size, 0xAB);
    Bytes out;
    http::rurEncodeFrame(message, out);
    // The total size matching header plus payload also shows that no mask key is inserted.
    ASSERT_EQ(out.size(), c.header.size() + c.size) << c.size;
    EXPECT_EQ(Bytes(out.begin(), out.begin() + c.header.size()), c.header) << c.size;
  }
  Bytes empty;
  http::rurEncodeFrame(http::Message(""), empty);
  EXPECT_EQ(empty, (Bytes{0x81, 0x00}));
}

TEST(FrameDecode, MaskedFrameArrivesWholeAtEverySplitPoint) {
  const Bytes frame = ClientFrame(http::kOpText, "Hello, frames!");
  // split runs from 0 to the full length, so every cut through the header, the key and the payload
  // is tried, including an empty buffer and a complete one.
  for (size_t split = 0; split <= frame.size(); ++split) {
    http::FrameReader reader;
    RecordingSink sink;
    Bytes buffer(frame.begin(), frame.begin() + split);
    ASSERT_TRUE(reader.Parse(buffer, sink));
    EXPECT_EQ(sink.messages.size(), split == frame.size() ? 1u : 0u) << split;
    if (split < frame.size()) {
      // An incomplete frame is left in the caller's buffer untouched, so the rest is simply
      // appended and Parse is called again.
      EXPECT_EQ(buffer.size(), split) << "nothing consumed at " << split;
    }
    buffer.insert(buffer.end(), frame.begin() + split, frame.end());
    ASSERT_TRUE(reader.Parse(buffer, sink));
    ASSERT_EQ(sink.messages.size(), 1u) << split;
    EXPECT_EQ(Text(sink.messages[0]), "Hello, frames!");
    EXPECT_EQ(sink.messages[0].opcode, http::kOpText);
    // The reader erases consumed bytes from the caller's buffer.
    EXPECT_TRUE(buffer.empty());
  }
}

// Every payload byte is unmasked with its own key byte, whatever the
// payload's length and wherever it starts in the buffer.
TEST(FrameDecode, MaskedPayloadsOfEveryLengthAndOffset) {
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 40; ++n) lengths.push_back(n);
  // 126 is the first length that needs the 16-bit form, and 65535 is the largest that fits it.
  lengths.insert(lengths.end(), {125, 126, 4095, 65000, 65535});
  for (size_t length : lengths) {
    std::string payload(length, '\0');
    // Deriving each byte from its index and the length makes neighbouring bytes differ, so a key
    // byte applied at the wrong position changes the result.
    for (size_t i = 0; i < length; ++i) payload[i] = static_cast<char>(i * 7 + length);
    for (size_t lead = 0; lead < 8; ++lead) {
      // A small frame of `lead` bytes first shifts where the payload lies.
      Bytes buffer = ClientFrame(http::kOpBinary, std::string(lead, 'x'));
      const Bytes frame = ClientFrame(http::kOpBinary, payload);
      buffer.insert(buffer.end(), frame.begin(), frame.end());
      http::FrameReader reader;
      RecordingSink sink;
      ASSERT_TRUE(reader.Parse(buffer, sink));
      ASSERT_EQ(sink.messages.size(), 2u) << length << " after " << lead;
      // Only the second message is checked; the first exists to move the payload's offset.
      EXPECT_EQ(Text(sink.messages[1]), payload) << length << " after " << lead;
      EXPECT_TRUE(buffer.empty());
    }
  }
}

TEST(FrameDecode, FragmentsWithPingBetweenGiveOnePongAndOneJoinedMessage) {
  Bytes buffer;
  // A control frame may arrive between fragments: the ping is answered at once while the text
  // fragments keep collecting.
  for (const Bytes& part : {ClientFrame(http::kOpText, "one ", false), ClientFrame(http::kOpPing, "abc"),
                            ClientFrame(http::kOpContinuation, "two ", false),
                            ClientFrame(http::kOpContinuation, "three", true)}) {
    buffer.insert(buffer.end(), part.begin(), part.end());
  }
  http::FrameReader reader;
  RecordingSink sink;
  ASSERT_TRUE(reader.Parse(buffer, sink));
  ASSERT_EQ(sink.replies.size(), 1u);
  EXPECT_EQ(sink.replies[0].opcode, http::kOpPong);
  EXPECT_EQ(Text(sink.replies[0]), "abc");
  ASSERT_EQ(sink.messages.size(), 1u);
  EXPECT_EQ(sink.messages[0].opcode, http::kOpText);
  // The continuations take the first fragment's text opcode, and their payloads are joined in
  // arrival order.
  EXPECT_EQ(Text(sink.messages[0]), "one two three");
  EXPECT_TRUE(reader.Pending().empty());
}

TEST(FrameDecode, ControlFramesAndBackToBackFrames) {
  Bytes buffer;
  // The unmasked binary frame is decoded like the masked ones.
  for (const Bytes& part : {ClientFrame(http::kOpPing, "xyz"), ClientFrame(http::kOpText, "1"),
                            ClientFrame(http::kOpBinary, "2", true, false), ClientFrame(http::kOpPong, "p"),
                            ClientFrame(http::kOpClose, "")}) {
    buffer.insert(buffer.end(), part.begin(), part.end());
  }
  http::FrameReader reader;
  RecordingSink sink;
  ASSERT_TRUE(reader.Parse(buffer, sink));
  // Pong and close deliver no message; only the text and binary frames reach messages.
  ASSERT_EQ(sink.messages.size(), 2u);
  EXPECT_EQ(Text(sink.messages[0]), "1");
  EXPECT_EQ(Text(sink.messages[1]), "2");
  EXPECT_EQ(sink.messages[1].opcode, http::kOpBinary);
  // The ping gets a pong that echoes its payload, and the close gets a close back.
  ASSERT_EQ(sink.replies.size(), 2u);
  EXPECT_EQ(sink.replies[0].opcode, http::kOpPong);
  EXPECT_EQ(Text(sink.replies[0]), "xyz");
  Bytes closeFrame;
  http::rurEncodeFrame(sink.replies[1], closeFrame);
  // 0x88 is a final close frame and 0x00 an empty payload, so an empty close is answered without a
  // status.
  EXPECT_EQ(closeFrame, (Bytes{0x88, 0x00}));
}

TEST(FrameDecode, HostileLengthsAreRefusedBeforeWaitingForPayload) {
  // Each header is complete and names a payload longer than the reader accepts, so Parse must fail
  // from the header alone rather than wait for payload bytes.
  const Bytes hostile[] = {
      {0x82, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4, 5},
      {0x82, 0x7F, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF8},
      {0x82, 0x7F, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x01},  // 64 MiB + 1
  };
  for (const Bytes& frame : hostile) {
    http::FrameReader reader;
    RecordingSink sink;
    Bytes buffer = frame;
    EXPECT_FALSE(reader.Parse(buffer, sink));
    EXPECT_TRUE(sink.messages.empty());
  }
  // A length exactly at the limit still waits for its payload.
  http::FrameReader reader(16);
  RecordingSink sink;
  Bytes buffer{0x82, 0x10};
  EXPECT_TRUE(reader.Parse(buffer, sink));
  EXPECT_EQ(buffer.size(), 2u);
}

TEST(FrameDecode, LimitCountsTheJoinedFragments) {
  http::FrameReader reader(10);
  RecordingSink sink;
  // Six bytes fit the limit of 10, but five more make 11. The second Parse therefore fails
  // although each frame alone is under the limit, and the partial message is dropped.
  Bytes buffer = ClientFrame(http::kOpText, "123456", false);
  ASSERT_TRUE(reader.Parse(buffer, sink));
  Bytes more = ClientFrame(http::kOpContinuation, "7890x", true);
  EXPECT_FALSE(reader.Parse(more, sink));
  EXPECT_TRUE(sink.messages.empty());
  EXPECT_TRUE(reader.Pending().empty());
}

// Empty fragments add nothing to the limit, so they must add nothing to what
// the reader holds either: two bytes each would otherwise grow it for ever.
TEST(FrameDecode, EmptyFragmentsDoNotAccumulate) {
  http::FrameReader reader(10);
  RecordingSink sink;
  // Each unmasked empty fragment is two bytes: the first byte and a zero length.
  Bytes buffer = ClientFrame(http::kOpText, "", false, false);
  for (int i = 0; i < 1000; ++i) {
    const Bytes empty = ClientFrame(http::kOpContinuation, "", false, false);
    buffer.insert(buffer.end(), empty.begin(), empty.end());
  }
  ASSERT_TRUE(reader.Parse(buffer, sink));
  // However many empty fragments came, Pending may hold at most one entry.
  EXPECT_LE(reader.Pending().size(), 1u);
  Bytes last = ClientFrame(http::kOpContinuation, "end", true);
  ASSERT_TRUE(reader.Parse(last, sink));
  ASSERT_EQ(sink.messages.size(), 1u);
  EXPECT_EQ(Text(sink.messages[0]), "end");
  // The final fragment completes the message with the opcode of the first, empty text fragment.
  EXPECT_EQ(sink.messages[0].opcode, http::kOpText);
}

TEST(Handshake, AcceptValueOfTheRfcExample) {
  EXPECT_EQ(http::WebSocketAcceptValue("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(Handshake, HeaderOrderWithAndWithoutSubprotocol) {
  http::HeaderArray request;
  request.Set("Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ==");
  http::HeaderArray plain;
  http::FillHandshakeHeaders(request, "", plain);
  std::vector<std::string> names;
  for (const auto& field : plain) names.push_back(field.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Upgrade", "Access-Control-Allow-Credentials",
                                             "Access-Control-Allow-Headers", "Access-Control-Allow-Origin",
                                             "Connection", "Sec-WebSocket-Accept"}));
  EXPECT_EQ(plain.Get("Access-Control-Allow-Origin"), "http://127.0.0.1");

  request.Set("Sec-WebSocket-Protocol", "chat");
  http::HeaderArray named;
  // A requested protocol adds Sec-WebSocket-Protocol at index 5 of seven headers, and a non-empty
  // origin argument is used as given.
  http::FillHandshakeHeaders(request, "127.0.0.1", named);
  ASSERT_EQ(named.Count(), 7u);
  EXPECT_EQ(named[5].name, "Sec-WebSocket-Protocol");
  EXPECT_EQ(named[5].value, "chat");
  EXPECT_EQ(named.Get("Access-Control-Allow-Origin"), "127.0.0.1");
}

}  // namespace

// A continuation with nothing to continue, and a new message inside a
// fragmented one, break the framing: the reader answers a close with status
// 1002, delivers nothing of the broken message and asks for the end.
TEST(FrameDecode, FragmentsOutOfOrderCloseWithProtocolError) {
  struct Case {
    const char* name;
    std::vector<Bytes> frames;
    // deliveredBefore counts the messages completed before the fault, which are still delivered.
    size_t deliveredBefore;
  };
  const Case cases[] = {
      {"continuation first", {ClientFrame(http::kOpContinuation, "orphan")}, 0},
      {"final continuation first", {ClientFrame(http::kOpContinuation, "orphan", false)}, 0},
      {"continuation after a whole message",
       {ClientFrame(http::kOpText, "whole"), ClientFrame(http::kOpContinuation, "late")}, 1},
      {"text inside a fragmented message",
       {ClientFrame(http::kOpText, "begun ", false), ClientFrame(http::kOpText, "again")}, 0},
      {"binary inside a fragmented message",
       {ClientFrame(http::kOpBinary, "begun ", false), ClientFrame(http::kOpPing, "p"),
        ClientFrame(http::kOpBinary, "again", false)}, 0},
  };
  for (const Case& c : cases) {
    Bytes buffer;
    for (const Bytes& frame : c.frames) buffer.insert(buffer.end(), frame.begin(), frame.end());
    // A valid text frame follows each case's frames; it must never be delivered, which shows the
    // reader stops at the protocol error.
    const Bytes after = ClientFrame(http::kOpText, "never read");
    buffer.insert(buffer.end(), after.begin(), after.end());
    http::FrameReader reader;
    RecordingSink sink;
    EXPECT_FALSE(reader.Parse(buffer, sink)) << c.name;
    EXPECT_EQ(sink.messages.size(), c.deliveredBefore) << c.name;
    ASSERT_FALSE(sink.replies.empty()) << c.name;
    Bytes closeFrame;
    http::rurEncodeFrame(sink.replies.back(), closeFrame);
    // 0x88 is a final close frame and 0x02 its payload length, followed by the status code in two
    // big-endian bytes.
    EXPECT_EQ(closeFrame, (Bytes{0x88, 0x02, 0x03, 0xEA})) << c.name;
    // Nothing of the broken message stays pending after the error.
    EXPECT_TRUE(reader.Pending().empty()) << c.name;
  }
}
