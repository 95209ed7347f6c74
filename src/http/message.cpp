/*
 * Builds a Message from an opcode, NUL-terminated text, a string view or raw bytes, using opcode 1
 * for text and 2 for bytes.
 */
#include "http/message.h"

#include <cstring>

namespace http {

Message::Message(int32_t opcode_) : opcode(opcode_) {}

Message::Message(const char* text) : opcode(kOpText) {
  if (text != nullptr) payload.assign(text, text + std::strlen(text));
}

Message::Message(std::string_view text) : opcode(kOpText), payload(text.begin(), text.end()) {}

Message::Message(const void* bytes, size_t count) : opcode(kOpBinary) {
  if (bytes != nullptr && count > 0) {
    const auto* first = static_cast<const uint8_t*>(bytes);
    payload.assign(first, first + count);
  }
}

}  // namespace http
