// The token exchange as a client performs it, with the real cipher.
#include <gtest/gtest.h>

#include <cstdlib>

#include "rur/authentication.h"
#include "token.h"
#include "util/log.h"

namespace {

// kDefaultKey encrypts the challenge token and is exported as VNT_TOKEN_KEY. kClientKey is the
// 32-character key that a client sends after "key:", and the answer is encrypted with it.
constexpr const char* kDefaultKey = "0123456789abcdefghijklmnopqrstuv";
constexpr const char* kClientKey = "ZYXWVUTSRQPONMLKJIHGFEDCBA987654";
constexpr const char* kIv = "AAECAwQFBgcICQoLDA0ODw==";  // 16 bytes

// Captures the log so that tests can look at the records.
class LogCapture {
 public:
  // Records arrive at trace level while the object lives; the destructor restores the sink and
  // level, so the object's scope decides what is captured.
  LogCapture() {
    _previousLevel = util::GetLogLevel();
    util::SetLogLevel(util::kLogTrace);
    _previous = util::SetLogSink([this](const util::LogRecord& r) { _lines.emplace_back(r.message); });
  }
  ~LogCapture() {
    util::SetLogSink(_previous);
    util::SetLogLevel(_previousLevel);
  }
  // Matches whole records only, never a substring of one.
  bool Has(std::string_view text) const {
    for (const std::string& line : _lines)
      if (line == text) return true;
    return false;
  }
  const std::vector<std::string>& Lines() const { return _lines; }

 private:
  util::LogSink _previous;
  int _previousLevel;
  std::vector<std::string> _lines;
};

class AuthenticationTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("VNT_TOKEN_KEY", kDefaultKey, 1); }
  void TearDown() override { unsetenv("VNT_TOKEN_KEY"); }

  // Field 0 carries the IV behind 5 characters and before 1; field 1 the key
  // token behind 4 and before 2, as the client wraps them.
  static std::string Challenge(const std::string& keyPlain, const std::string& extra = "",
                               const std::string& iv = kIv) {
    // If encryption fails, the token is empty and the resulting challenge is one the server
    // refuses.
    std::string token = EncryptToken(iv, keyPlain, kDefaultKey).value_or("");
    return "{\"1\":" + iv + "\",\"2\":\"" + token + "\"}" + extra;
  }
  // The session token the answer carries, decrypted with `key`.
  static std::string TokenOf(const std::string& answer, const std::string& key) {
    // The answer reads {"1": "IV", "2": "TOKEN"}. The offset 6 skips the six characters of "2": ",
    // and the final 2 drops the closing quote and brace. Decryption uses kIv, and a failure
    // returns an empty string.
    size_t at = answer.find("\"2\": \"") + 6;
    std::string cipher = answer.substr(at, answer.size() - at - 2);
    auto plain = DecryptToken(kIv, cipher, key);
    return plain ? std::string(plain->begin(), plain->end()) : std::string();
  }
};

TEST(ChallengeFields, SplitRules) {
  using V = std::vector<std::string_view>;
  // Empty input gives no fields, leading and middle empty fields are kept, and a trailing comma
  // adds no empty field.
  EXPECT_EQ(rurSplitChallenge(""), V{});
  EXPECT_EQ(rurSplitChallenge("a"), V{"a"});
  EXPECT_EQ(rurSplitChallenge("a,b"), (V{"a", "b"}));
  EXPECT_EQ(rurSplitChallenge(",a"), (V{"", "a"}));
  EXPECT_EQ(rurSplitChallenge("a,,b"), (V{"a", "", "b"}));
  EXPECT_EQ(rurSplitChallenge("a,b,"), (V{"a", "b"}));
}

TEST_F(AuthenticationTest, FullExchangeWithClientKeyAndVersion) {
  LogCapture log;
  std::string session;
  int32_t protocol = 0;
  auto answer = rurAnswerChallenge(Challenge(std::string("key:") + kClientKey, ",VER=1"), &session, &protocol);
  ASSERT_TRUE(answer);
  // 7 + 24 + 8 covers the opening {"1": " (7), the base64 IV (24) and the separator ", "2": (8).
  EXPECT_EQ(answer->substr(0, 7 + 24 + 8), std::string("{\"1\": \"") + kIv + "\", \"2\": ");
  EXPECT_EQ(protocol, 1);
  EXPECT_TRUE(log.Has("Protocol 1"));
  // The session string holds 8 characters followed by the 256-character token that the client must
  // send back.
  ASSERT_EQ(session.size(), 8u + 256u);
  EXPECT_EQ(TokenOf(*answer, kClientKey), session);

  // Step 2 with the token followed by a NUL byte succeeds.
  std::string reply = session.substr(8) + std::string(1, '\0');
  // Success clears the session string, so each token is accepted once.
  EXPECT_TRUE(rurCheckSessionToken(reply, &session));
  EXPECT_TRUE(session.empty());
  EXPECT_TRUE(log.Has("Successfully completed authentication"));

  // No key, token or session value appears in any record.
  std::string token = reply.substr(0, 256);
  // The first 16 token characters and both keys must be absent from every captured record.
  for (const std::string& line : log.Lines()) {
    EXPECT_EQ(line.find(token.substr(0, 16)), std::string::npos) << line;
    EXPECT_EQ(line.find(kClientKey), std::string::npos) << line;
    EXPECT_EQ(line.find(kDefaultKey), std::string::npos) << line;
  }
}

TEST_F(AuthenticationTest, QuotedIvIsEchoedAndDecoded) {
  std::string token = EncryptToken(kIv, "key:", kDefaultKey).value();
  std::string payload = std::string("{\"1\":\"") + kIv + "\",\"2\":\"" + token + "\"}";
  std::string session;
  int32_t protocol = 0;
  auto answer = rurAnswerChallenge(payload, &session, &protocol);
  ASSERT_TRUE(answer);
  // An IV that already has a quote keeps it in the field, and it is echoed, so the answer begins
  // {"1": ""A.
  EXPECT_EQ(answer->substr(0, 9), "{\"1\": \"\"A");
}

TEST_F(AuthenticationTest, EmptyClientKeySelectsTheDefaultKey) {
  std::string session;
  int32_t protocol = 0;
  // "key:" with nothing after it selects kDefaultKey for the answer, and without VER the protocol
  // stays 0.
  auto answer = rurAnswerChallenge(Challenge("key:"), &session, &protocol);
  ASSERT_TRUE(answer);
  EXPECT_EQ(TokenOf(*answer, kDefaultKey), session);
  EXPECT_EQ(protocol, 0);
}

TEST_F(AuthenticationTest, ProtocolVersions) {
  struct Case {
    const char* extra;
    int32_t protocol;
    const char* line;
  } cases[] = {
      {",VER=0", 0, "Protocol 0"},
      {",VER= +1x", 1, "Protocol 1"},
      {",VER=7", 1, "7 protocol not recognized!"},
      {",VER=", 0, "Protocol 0"},
      {",other,VER=1", 1, "Protocol 1"},
  };
  // protocol starts at 5 so each case shows it is written. The cases show that VER accepts a
  // leading blank and a sign, ignores trailing text, turns 7 into 1 with a log line, reads an
  // empty value as 0, and may follow other fields.
  for (const Case& c : cases) {
    LogCapture log;
    std::string session;
    int32_t protocol = 5;
    ASSERT_TRUE(rurAnswerChallenge(Challenge("key:", c.extra), &session, &protocol)) << c.extra;
    EXPECT_EQ(protocol, c.protocol) << c.extra;
    EXPECT_TRUE(log.Has(c.line)) << c.extra;
  }
}

TEST_F(AuthenticationTest, RefusedChallengesLeaveNoSession) {
  struct Case {
    std::string payload;
    bool warned;
  } cases[] = {
      {"only one field", false},
      {Challenge("nokey:abc"), true},
      {Challenge(std::string("key:") + "short client key"), true},
      {Challenge("key:", "", "AAECAwQFBgcICQoLDA0O"), true},          // IV of 15 bytes
      {"{\"1\":" + std::string(kIv) + "\",\"2\":\"!!!!!!!!\"}", true},  // no cipher text
  };
  // Input without a comma is refused silently; a bad key prefix, a short key, a 15-byte IV and an
  // undecodable token each log the warning.
  for (const Case& c : cases) {
    LogCapture log;
    std::string session;
    int32_t protocol = 0;
    EXPECT_FALSE(rurAnswerChallenge(c.payload, &session, &protocol)) << c.payload;
    EXPECT_TRUE(session.empty());
    EXPECT_EQ(log.Has("Authentication Error, invalid token!"), c.warned) << c.payload;
  }
}

TEST_F(AuthenticationTest, NoTokenKeyAnswersNothing) {
  std::string challenge = Challenge("key:");
  // The challenge is built while the key is set, and the key is removed only before answering.
  unsetenv("VNT_TOKEN_KEY");
  std::string session;
  int32_t protocol = 0;
  EXPECT_FALSE(rurAnswerChallenge(challenge, &session, &protocol));
  EXPECT_TRUE(session.empty());
}

TEST_F(AuthenticationTest, WrongTokenThenFreshExchange) {
  std::string session;
  int32_t protocol = 0;
  ASSERT_TRUE(rurAnswerChallenge(Challenge("key:"), &session, &protocol));
  std::string first = session;
  {
    LogCapture log;
    // A 10-character prefix of the token fails, is logged and clears the session, so even the full
    // old token is refused after a fresh exchange.
    EXPECT_FALSE(rurCheckSessionToken(first.substr(8, 10), &session));
    EXPECT_TRUE(log.Has("Failed authentication!"));
  }
  EXPECT_TRUE(session.empty());
  ASSERT_TRUE(rurAnswerChallenge(Challenge("key:"), &session, &protocol));
  EXPECT_NE(session, first);
  EXPECT_FALSE(rurCheckSessionToken(first.substr(8), &session));  // the old token is dead
}

}  // namespace
