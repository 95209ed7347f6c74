/*
 * Checks the request dispatcher against a table of handlers registered by method code.
 * rurParseMessage reads a two-byte handle and a two-byte method code, calls the registered handler
 * with the worker and the same reader, and appends the handle, a four-byte length and the
 * handler's bytes to the writer. An unknown code is logged and gets no reply. A short header, a
 * null reply or an exception also answer false, and the reply is left as it was.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "protocol/protocol.h"
#include "util/log.h"

using Bytes = std::vector<uint8_t>;

namespace {

constexpr uint16_t kEchoCode = 2;
constexpr uint16_t kEmptyCode = 100;
constexpr uint16_t kNoReplyCode = 101;
constexpr uint16_t kThrowingCode = 102;

// Set by EchoMethod so a test can check that the worker pointer reaches the handler unchanged.
Worker* g_seenWorker = nullptr;

// Answers "m" followed by the method code in decimal, as a text reply.
uint8_t* EchoMethod(Worker* worker, util::BufferReader* reader, uint32_t* length) {
  g_seenWorker = worker;
  uint16_t method = 0;
  if (!reader->GetUShort(&method)) return nullptr;
  // The text reply counts its terminating NUL, so m11 is framed with length 4.
  return rurTextReply("m" + std::to_string(method), length);
}

uint8_t* EmptyReply(Worker*, util::BufferReader*, uint32_t* length) { return rurBinaryReply({}, length); }
uint8_t* NoReply(Worker*, util::BufferReader*, uint32_t*) { return nullptr; }
uint8_t* Throwing(Worker*, util::BufferReader*, uint32_t*) { throw std::runtime_error("boom"); }

class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rurRegisterHandler(kEchoCode, EchoMethod);
    rurRegisterHandler(kEmptyCode, EmptyReply);
    rurRegisterHandler(kNoReplyCode, NoReply);
    rurRegisterHandler(kThrowingCode, Throwing);
    util::SetLogSink([this](const util::LogRecord& record) {
      _log.push_back(std::to_string(record.level) + " " + std::string(record.message));
    });
  }
  void TearDown() override {
    // The sink's lambda captures this, so it is removed before the fixture goes; the handlers are
    // unregistered so that the shared table starts clean in the next test.
    util::SetLogSink(nullptr);
    for (uint16_t code : {kEchoCode, kEmptyCode, kNoReplyCode, kThrowingCode}) rurRegisterHandler(code, nullptr);
  }

  // What the worker does: the reader starts after the alias, and the reply
  // message starts with the alias in protocol 1.
  bool Dispatch(const Bytes& payload, int protocol, Bytes* reply) {
    size_t aliasSize = protocol == 1 ? 2 : 0;
    // std::min keeps a payload shorter than the alias from being read past its end.
    reply->assign(payload.begin(), payload.begin() + std::min(aliasSize, payload.size()));
    util::BufferReader reader(payload, aliasSize);
    util::BufferWriter writer(*reply);
    return rurParseMessage(_worker, &reader, &writer);
  }

  Worker* _worker = reinterpret_cast<Worker*>(&_log);  // passed through, never used
  std::vector<std::string> _log;
};

TEST_F(DispatchTest, RepliesAreFramedForBothProtocols) {
  Bytes reply;
  // Alias 0x0007, handle 42, method 2, argument 11: the reply keeps the alias and handle, then
  // gives length 4 and m11 with its NUL.
  ASSERT_TRUE(Dispatch({0x00, 0x07, 0x00, 0x2A, 0x00, 0x02, 0x00, 0x0B}, 1, &reply));
  EXPECT_EQ(reply, (Bytes{0x00, 0x07, 0x00, 0x2A, 0x00, 0x00, 0x00, 0x04, 'm', '1', '1', 0x00}));
  EXPECT_EQ(g_seenWorker, _worker);

  ASSERT_TRUE(Dispatch({0x00, 0x2A, 0x00, 0x02, 0x00, 0x0B}, 0, &reply));
  EXPECT_EQ(reply, (Bytes{0x00, 0x2A, 0x00, 0x00, 0x00, 0x04, 'm', '1', '1', 0x00}));
}

TEST_F(DispatchTest, UnknownCodeIsLoggedAndTheNextRequestIsAnswered) {
  Bytes reply;
  // Method 9 has no handler; the log line gives level 2 with handle 42 and request 9.
  EXPECT_FALSE(Dispatch({0x00, 0x07, 0x00, 0x2A, 0x00, 0x09, 0x00, 0x01}, 1, &reply));
  EXPECT_EQ(reply, (Bytes{0x00, 0x07}));  // nothing appended
  ASSERT_EQ(_log.size(), 1u);
  EXPECT_EQ(_log[0], "2 Unknown message - handle:42, request:9");

  ASSERT_TRUE(Dispatch({0x00, 0x07, 0x00, 0x2B, 0x00, 0x02, 0x00, 0x01}, 1, &reply));
  EXPECT_EQ(reply, (Bytes{0x00, 0x07, 0x00, 0x2B, 0x00, 0x00, 0x00, 0x03, 'm', '1', 0x00}));
}

TEST_F(DispatchTest, EmptyReplyIsFramedWithLengthZero) {
  Bytes reply;
  ASSERT_TRUE(Dispatch({0x00, 0x05, 0x00, kEmptyCode}, 0, &reply));
  EXPECT_EQ(reply, (Bytes{0x00, 0x05, 0x00, 0x00, 0x00, 0x00}));
}

TEST_F(DispatchTest, NoReplyForShortHeaderNoneOrFailingHandler) {
  const struct {
    const char* name;
    Bytes payload;
    int protocol;
  } cases[] = {
      {"3 bytes after the alias", {0x00, 0x07, 0x00, 0x2A, 0x00}, 1},
      {"alias only", {0x00, 0x07}, 1},
      {"empty", {}, 0},
      {"handler answers none", {0x00, 0x01, 0x00, kNoReplyCode, 0x00, 0x00}, 0},
      {"handler throws", {0x00, 0x01, 0x00, kThrowingCode}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes reply;
    EXPECT_FALSE(Dispatch(c.payload, c.protocol, &reply));
    // Protocol 1 leaves only the copied alias, and protocol 0 leaves the reply empty.
    EXPECT_EQ(reply.size(), c.protocol == 1 ? 2u : 0u);
  }
}

TEST_F(DispatchTest, TableIsData) {
  EXPECT_EQ(rurFindHandler(kEchoCode), &EchoMethod);
  // Registering nullptr removes the entry, and the dispatcher then treats the code as unknown.
  rurRegisterHandler(kEchoCode, nullptr);
  EXPECT_EQ(rurFindHandler(kEchoCode), nullptr);
  Bytes reply;
  EXPECT_FALSE(Dispatch({0x00, 0x01, 0x00, kEchoCode, 0x00, 0x00}, 0, &reply));
}

}  // namespace
