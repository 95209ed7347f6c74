// The session's steps before authentication: the step-1 challenge and the
// step-2 token. No crash, no read outside; an answer leaves a pending session
// of the right form, and only that session's token passes step 2, once.
//
// Input: u16 size of the step-1 text, the text, then the step-2 text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_quiet.h"
#include "rur/authentication.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietPrivateProcess();
  return 0;
}

namespace {

std::string_view Text(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Cursor cursor(data, size);
  std::string_view step1 = Text(cursor.Take(cursor.U16()));
  std::string_view step2 = Text(cursor.Rest());

  std::string session;
  int32_t protocol = -7;
  auto answer = rurAnswerChallenge(step1, &session, &protocol);
  if (!answer) {
    if (!session.empty() || protocol != -7) std::abort();
    if (rurCheckSessionToken(step2, &session)) std::abort();
    return 0;
  }
  if (session.size() != kSessionPrefix.size() + kSessionTokenLength || !session.starts_with(kSessionPrefix))
    std::abort();
  if (protocol != -7 && protocol != 0 && protocol != 1) std::abort();
  if (!answer->starts_with("{\"1\": \"") || !answer->ends_with("\"}")) std::abort();

  std::string pending = session;
  std::string_view token = std::string_view(pending).substr(kSessionPrefix.size());
  std::string copy = session;
  bool fuzzPasses = rurCheckSessionToken(step2, &copy);
  if (!copy.empty()) std::abort();
  std::string_view sent = step2.substr(0, step2.find('\0'));
  if (fuzzPasses != (sent == token)) std::abort();
  if (!rurCheckSessionToken(token, &session) || !session.empty()) std::abort();
  if (rurCheckSessionToken(token, &session)) std::abort();
  return 0;
}
