// The URL download client: a plain GET of an http or https URL, whose
// progress goes to the browser-side client as small binary messages.
//
// Progress message (all big-endian, no alias): FF FF, u16 type, then
//   type 1 (started): u32 id; type 2 (progress): u32 bytes so far, u32 id;
//   type 3 (ended): nothing.
// Redirects are followed (at most 10, http and https only); certificates
// and host names are checked against the system store; proxies come from the
// environment (http_proxy, https_proxy, no_proxy). A body above 64 MiB, a
// connection that cannot be made in 60 s, or one that stays below 1 byte/s
// for 60 s fail the download. The HTTP status is not examined: an error
// page is a body like any other.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

namespace http {

struct Message;
class Connection;

namespace client {

// Sends one progress message; false when it could not be sent.
using ProgressSender = std::function<bool(const Message&)>;
// Answers true when the download should give up (its requester is gone).
using StopTest = std::function<bool()>;

constexpr uint64_t kMaxBody = 64ull << 20;

// Downloads the body as text: valid UTF-8 stays as it is, every byte that is
// not part of a valid UTF-8 sequence becomes the character that byte is in
// the ANSI code page (so it goes back to the client as the same byte). True
// only for a complete body; a cut download answers false after its progress
// messages 1 to 3.
bool loadUrl(const char* url, const ProgressSender& send, std::string& result, uint32_t id,
             const StopTest& stop = {});
bool loadUrl(const char* url, Connection* connection, std::string& result, uint32_t id);

// Writes the body's bytes to `stream` as they arrive.
bool _loadUrl(const char* url, const ProgressSender& send, std::ostream& stream, uint32_t id,
              const StopTest& stop = {});

// Builds and sends one progress message (type 1 carries `second`, type 2
// both values, type 3 none); logs when it cannot be sent.
void _sendProgress(const ProgressSender& send, uint16_t type, uint32_t first, uint32_t second);

// The text form of a body (see loadUrl).
std::string DecodeBody(std::string_view bytes);

}  // namespace client
}  // namespace http
