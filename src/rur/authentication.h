// The two-step token exchange that authenticates a browser-side client.
//
// Step 1: the client sends comma-separated fields: the IV text, the key token
// (its client key encrypted with the default token key) and optionally
// "VER=<n>". The answer carries a fresh 256-character session token
// encrypted with the client key. Step 2: the client sends the session token
// back in clear and gets "OK".
//
// These functions hold the rules only; the session layer keeps the state in
// the connection and sends the answers. No key, token or session value is
// ever logged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Prefix of the pending session value.
inline constexpr std::string_view kSessionPrefix = "session:";
inline constexpr size_t kSessionTokenLength = 256;

// The fields of a step-1 text: split at every ","; empty fields count, a
// comma at the very end adds none.
std::vector<std::string_view> rurSplitChallenge(std::string_view text);

// Step 1. Returns the answer text, or none when the message is refused (the
// session stays empty). On an answer, *session holds "session:" and the new
// token, and "VER=" fields have set *protocol.
std::optional<std::string> rurAnswerChallenge(std::string_view payload, std::string* session,
                                              int32_t* protocol);

// Step 2. True when the payload (up to its first NUL) is the pending token.
// The pending session is emptied either way.
bool rurCheckSessionToken(std::string_view payload, std::string* session);

// Logs (once per process) when no usable default token key is configured, in
// which case no client can authenticate. Never logs the key.
void rurCheckTokenKey();
