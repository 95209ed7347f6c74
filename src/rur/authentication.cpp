/*
 * Runs the two-step client check. rurAnswerChallenge decrypts the client key from the first
 * message, stores a prefixed random session token in the caller's string, and returns that token
 * encrypted under the key. rurCheckSessionToken later compares the returned token and empties the
 * session. The session string is the only state shared between the steps, so step 2 can succeed
 * only after step 1 has filled it.
 */
#include "rur/authentication.h"

#include <cctype>
#include <climits>
#include <mutex>

#include "token.h"
#include "util/log.h"

namespace {

constexpr size_t kClientKeyLength = 32;

// The decimal number after "VER=": blanks skipped, an optional sign, digits up
// to the first other character; no digits give 0.
int32_t ParseVersion(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = value * 10 + (text[i] - '0');
    // Capping at INT32_MAX + 1 keeps long digit runs from overflowing and still lets a minus sign
    // reach exactly INT32_MIN.
    if (value > INT32_MAX) value = static_cast<int64_t>(INT32_MAX) + 1;
  }
  // For " -12x" the result is -12; "99999999999" gives INT32_MAX.
  value = negative ? -value : value;
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// `text` without its first `head` and last `tail` characters; empty when it
// has 6 characters or fewer.
std::string_view Cut(std::string_view text, size_t head, size_t tail) {
  if (text.size() <= 6) return {};
  return text.substr(head, text.size() - head - tail);
}

void LogInvalidToken() { VNT_LOG_WARNING("Authentication Error, invalid token!"); }

}  // namespace

std::vector<std::string_view> rurSplitChallenge(std::string_view text) {
  std::vector<std::string_view> fields;
  if (text.empty()) return fields;
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) {
      if (start < text.size()) fields.push_back(text.substr(start));
      break;
    }
    fields.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  return fields;
}

std::optional<std::string> rurAnswerChallenge(std::string_view payload, std::string* session,
                                              int32_t* protocol) {
  VNT_LOG_DEBUG("Authenticating...");
  std::vector<std::string_view> fields = rurSplitChallenge(payload);
  if (fields.size() < 2) return std::nullopt;

  std::string_view ivText = Cut(fields[0], 5, 1);
  std::string_view keyToken = Cut(fields[1], 4, 2);
  std::optional<std::vector<uint8_t>> plain = DecryptToken(ivText, keyToken, {});
  std::string_view plainText;
  if (plain) plainText = {reinterpret_cast<const char*>(plain->data()), plain->size()};
  // The decrypted text must start with "key:"; a failed decryption is refused the same way.
  if (!plain || plainText.substr(0, 4) != "key:") {
    LogInvalidToken();
    return std::nullopt;
  }
  std::string_view clientKey = plainText.substr(4, kClientKeyLength);
  // Fewer than 32 key characters are refused, but "key:" followed by nothing passes with an empty
  // client key.
  if (!clientKey.empty() && clientKey.size() < kClientKeyLength) {
    LogInvalidToken();
    return std::nullopt;
  }

  std::string token = rurRandomString(kSessionTokenLength);
  if (token.size() != kSessionTokenLength) {
    LogInvalidToken();
    return std::nullopt;
  }
  *session = std::string(kSessionPrefix) + token;
  std::optional<std::string> encrypted = EncryptToken(ivText, *session, clientKey);
  if (!encrypted) {
    // The session is cleared again so that a refused step 1 never leaves a pending token.
    session->clear();
    LogInvalidToken();
    return std::nullopt;
  }

  // Each "VER=" field is read in order, so the last one sets the protocol; a value other than 0 or
  // 1 is logged and becomes 1.
  for (size_t i = 2; i < fields.size(); ++i) {
    if (fields[i].substr(0, 4) != "VER=") continue;
    int32_t version = ParseVersion(fields[i].substr(4));
    if (version != 0 && version != 1) {
      VNT_LOG_ERROR("%d protocol not recognized!", version);
      version = 1;
    } else {
      VNT_LOG_MESSAGE("Protocol %d", version);
    }
    *protocol = version;
  }

  std::string answer = "{\"1\": \"";
  answer.append(ivText);
  answer += "\", \"2\": \"";
  answer += *encrypted;
  answer += "\"}";
  return answer;
}

bool rurCheckSessionToken(std::string_view payload, std::string* session) {
  size_t nul = payload.find('\0');
  if (nul != std::string_view::npos) payload = payload.substr(0, nul);
  // The length check comes first, so an empty or already used session never matches, not even an
  // empty payload.
  bool equal = session->size() == kSessionPrefix.size() + kSessionTokenLength &&
               payload == std::string_view(*session).substr(kSessionPrefix.size());
  session->clear();
  if (equal) {
    VNT_LOG_MESSAGE("Successfully completed authentication");
  } else {
    VNT_LOG_WARNING("Failed authentication!");
  }
  return equal;
}

void rurCheckTokenKey() {
  static std::once_flag once;
  // call_once makes the key check and its warning happen at most once per process, whichever
  // thread calls first.
  std::call_once(once, [] {
    std::string key = rurDefaultTokenKey();
    if (key.empty()) {
      VNT_LOG_WARNING("No token key is set (the TokenKey setting or VNT_TOKEN_KEY): no client can authenticate");
    } else if (key.size() < 32) {
      VNT_LOG_WARNING("The token key is shorter than 32 characters: no client can authenticate");
    }
  });
}
