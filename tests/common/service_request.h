// Request bytes for a service handler, as the client sends them after the
// request header (u16 method, then the parameters), and the handler's reply.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "protocol/protocol.h"

class ServiceRequest {
 public:
  explicit ServiceRequest(uint16_t method) { U16(method); }
  ServiceRequest() = default;  // no method at all
  ServiceRequest& U8(uint8_t v) { return Put(v, 1); }
  ServiceRequest& U16(uint16_t v) { return Put(v, 2); }
  ServiceRequest& U32(uint32_t v) { return Put(v, 4); }
  ServiceRequest& U64(uint64_t v) { return Put(v, 8); }
  // A string: u16 length counting the NUL, the bytes, the NUL.
  ServiceRequest& S(const std::string& s) {
    U16(static_cast<uint16_t>(s.size() + 1));
    return Bytes(s).Put(0, 1);
  }
  ServiceRequest& Bytes(const std::string& s) {
    _bytes.insert(_bytes.end(), s.begin(), s.end());
    return *this;
  }
  const std::vector<uint8_t>& Data() const { return _bytes; }

  // Runs the handler over these bytes: the reply, or none for no reply.
  std::optional<std::string> Send(ServiceHandler handler, Worker* worker = nullptr) const {
    util::BufferReader reader(_bytes);
    uint32_t length = 0;
    uint8_t* reply = handler(worker, &reader, &length);
    if (!reply) return std::nullopt;
    std::string out(reinterpret_cast<const char*>(reply), length);
    std::free(reply);
    return out;
  }

 private:
  ServiceRequest& Put(uint64_t v, int width) {
    for (int i = width - 1; i >= 0; --i) _bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  std::vector<uint8_t> _bytes;
};

// Bytes written as hex ("00 00 00 EA"); blanks are ignored.
inline std::string Hex(const std::string& text) {
  std::string bytes, digits;
  for (char c : text)
    if (c != ' ') digits += c;
  for (size_t i = 0; i + 1 < digits.size(); i += 2)
    bytes += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
  return bytes;
}

// A text reply: the text and its NUL.
inline std::string Z(const std::string& text) { return text + '\0'; }
