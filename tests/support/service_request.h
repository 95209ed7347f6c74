// Request bytes for a service handler, as the client sends them after the
// request header (u16 method, then the parameters), and the handler's reply.
// One type per service: ServiceRequest<rurRegistryHandler> and the like.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "protocol/protocol.h"

template <ServiceHandler Handler>
class ServiceRequest {
 public:
  explicit ServiceRequest(uint16_t method) { U16(method); }
  // Not even a method code.
  ServiceRequest() = default;

  ServiceRequest& U8(uint8_t v) { return Put(v, 1); }
  ServiceRequest& U16(uint16_t v) { return Put(v, 2); }
  ServiceRequest& U32(uint32_t v) { return Put(v, 4); }
  // A string: u16 length counting the NUL, the bytes, the NUL.
  ServiceRequest& S(const std::string& s) {
    U16(static_cast<uint16_t>(s.size() + 1));
    return Bytes(s).Put(0, 1);
  }
  // A large string: the same with a u32 length.
  ServiceRequest& LS(const std::string& s) {
    U32(static_cast<uint32_t>(s.size() + 1));
    return Bytes(s).Put(0, 1);
  }
  ServiceRequest& Bytes(const std::string& s) {
    _bytes.insert(_bytes.end(), s.begin(), s.end());
    return *this;
  }
  const std::vector<uint8_t>& Data() const { return _bytes; }

  // Runs the handler over these bytes: the reply (text replies with their
  // NUL), or none for no reply.
  std::optional<std::string> Send(Worker* worker = nullptr) const {
    util::BufferReader reader(_bytes);
    uint32_t length = 0;
    uint8_t* reply = Handler(worker, &reader, &length);
    if (!reply) return std::nullopt;
    std::string out(reinterpret_cast<const char*>(reply), length);
    std::free(reply);
    return out;
  }
  // The reply text without its NUL, or "<no reply>".
  std::string Text(Worker* worker = nullptr) const {
    std::optional<std::string> reply = Send(worker);
    if (!reply) return "<no reply>";
    if (!reply->empty() && reply->back() == '\0') reply->pop_back();
    return *reply;
  }

 private:
  ServiceRequest& Put(uint64_t v, int width) {
    for (int i = width - 1; i >= 0; --i) _bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  std::vector<uint8_t> _bytes;
};
