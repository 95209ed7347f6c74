// Request bytes for the registry service, as the client sends them after the
// request header: u16 method, then the parameters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/protocol-registry.h"

class RegistryRequest {
 public:
  explicit RegistryRequest(uint16_t method) { U16(method); }
  RegistryRequest& U16(uint16_t v) { return Put(v, 2); }
  RegistryRequest& U32(uint32_t v) { return Put(v, 4); }
  // A string: u16 length counting the NUL, the bytes, the NUL.
  RegistryRequest& S(const std::string& s) {
    U16(static_cast<uint16_t>(s.size() + 1));
    return Bytes(s).Put(0, 1);
  }
  // A large string: the same with a u32 length.
  RegistryRequest& LS(const std::string& s) {
    U32(static_cast<uint32_t>(s.size() + 1));
    return Bytes(s).Put(0, 1);
  }
  RegistryRequest& Bytes(const std::string& s) {
    _bytes.insert(_bytes.end(), s.begin(), s.end());
    return *this;
  }
  const std::vector<uint8_t>& Data() const { return _bytes; }

  // Runs the handler over these bytes: the reply, or none for no reply.
  std::optional<std::string> Send() const {
    util::BufferReader reader(_bytes);
    uint32_t length = 0;
    uint8_t* reply = rurRegistryHandler(nullptr, &reader, &length);
    if (!reply) return std::nullopt;
    std::string out(reinterpret_cast<const char*>(reply), length);
    std::free(reply);
    return out;
  }

 private:
  RegistryRequest& Put(uint64_t v, int width) {
    for (int i = width - 1; i >= 0; --i) _bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  std::vector<uint8_t> _bytes;
};
