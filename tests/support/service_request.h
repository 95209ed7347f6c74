// Request bytes for a service handler, as the client sends them after the
// request header (u16 method, then the parameters), and the handler's reply.
//
//   ServiceRequest(1).U32(7).Send(rurTCPHandler)      the handler named per call
//   HandlerRequest<rurRegistryHandler>(2).S("x").Send()   one type per service
#pragma once

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "protocol/protocol.h"

// Runs a handler over request bytes: the reply (text replies with their NUL),
// or none for no reply.
inline std::optional<std::string> SendRequest(ServiceHandler handler, const std::vector<uint8_t>& bytes,
                                              Worker* worker) {
  util::BufferReader reader(bytes);
  uint32_t length = 0;
  uint8_t* reply = handler(worker, &reader, &length);
  if (!reply) return std::nullopt;
  std::string out(reinterpret_cast<const char*>(reply), length);
  std::free(reply);
  return out;
}

// The reply text without its NUL, or "<no reply>".
inline std::string ReplyText(std::optional<std::string> reply) {
  if (!reply) return "<no reply>";
  if (!reply->empty() && reply->back() == '\0') reply->pop_back();
  return *reply;
}

// The wire encoders, returning the concrete request type so that calls chain.
template <class Self>
class RequestBuilder {
 public:
  Self& U8(uint8_t v) { return Put(v, 1); }
  Self& U16(uint16_t v) { return Put(v, 2); }
  Self& U32(uint32_t v) { return Put(v, 4); }
  Self& U64(uint64_t v) { return Put(v, 8); }
  // A string: u16 length counting the NUL, the bytes, the NUL.
  Self& S(const std::string& s) {
    U16(static_cast<uint16_t>(s.size() + 1));
    return Bytes(s).Put(0, 1);
  }
  // A large string: the same with a u32 length.
  Self& LS(const std::string& s) {
    U32(static_cast<uint32_t>(s.size() + 1));
    return Bytes(s).Put(0, 1);
  }
  Self& Bytes(const std::string& s) {
    _bytes.insert(_bytes.end(), s.begin(), s.end());
    return static_cast<Self&>(*this);
  }
  const std::vector<uint8_t>& Data() const { return _bytes; }

 protected:
  RequestBuilder() = default;
  explicit RequestBuilder(uint16_t method) { U16(method); }

 private:
  Self& Put(uint64_t v, int width) {
    for (int i = width - 1; i >= 0; --i) _bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return static_cast<Self&>(*this);
  }
  std::vector<uint8_t> _bytes;
};

class ServiceRequest : public RequestBuilder<ServiceRequest> {
 public:
  explicit ServiceRequest(uint16_t method) : RequestBuilder(method) {}
  ServiceRequest() = default;  // not even a method code

  std::optional<std::string> Send(ServiceHandler handler, Worker* worker = nullptr) const {
    return SendRequest(handler, Data(), worker);
  }
};

template <ServiceHandler Handler>
class HandlerRequest : public RequestBuilder<HandlerRequest<Handler>> {
 public:
  explicit HandlerRequest(uint16_t method) : RequestBuilder<HandlerRequest>(method) {}
  HandlerRequest() = default;  // not even a method code

  std::optional<std::string> Send(Worker* worker = nullptr) const { return SendRequest(Handler, this->Data(), worker); }
  std::string Text(Worker* worker = nullptr) const { return ReplyText(Send(worker)); }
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
