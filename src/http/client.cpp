/*
 * Downloads an http or https URL through libcurl, which is opened and initialised at the first
 * download. The body is streamed into an output stream, and binary progress messages go out
 * through a ProgressSender. The URL is split by hand into scheme, server, port and path, then
 * rebuilt for curl. While the transfer runs, OnBody enforces kMaxBody and reports each chunk, and
 * OnProgress polls the stop test. The string form of loadUrl buffers the body in memory and passes
 * it to DecodeBody, which keeps valid UTF-8 and converts each stray byte from the ANSI code page.
 */
#include "http/client.h"

#include <curl/curl.h>

#include <cctype>
#include <mutex>
#include <sstream>

#include "http/connection.h"
#include "http/message.h"
#include "platform/codepage.h"
#include "platform/lazylib.h"
#include "util/log.h"

namespace http::client {
namespace {

// Per-download state that curl hands to both callbacks through their user pointer. `started` makes
// sure the start message goes out at most once, and `tooLarge` records that OnBody refused a
// chunk.
struct Transfer {
  const ProgressSender* send;
  const StopTest* stop;
  std::ostream* stream;
  uint32_t id;
  uint64_t total = 0;
  bool started = false;
  bool tooLarge = false;
};

// Sends the type-1 (start) message, carrying the id, the first time it is called.
void Started(Transfer& t) {
  if (t.started) return;
  t.started = true;
  _sendProgress(*t.send, 1, 0, t.id);
}

// Each chunk is size * count bytes. A chunk that would take the total past kMaxBody is refused
// whole, so the stream only ever holds complete chunks. After each write, a type-2 message reports
// the running total, cut to 32 bits.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  size_t n = size * count;
  Started(t);
  if (t.total + n > kMaxBody) {
    t.tooLarge = true;
    return 0;  // makes curl fail the transfer
  }
  t.stream->write(data, static_cast<std::streamsize>(n));
  t.total += n;
  _sendProgress(*t.send, 2, static_cast<uint32_t>(t.total), t.id);
  return n;
}

// curl calls this periodically during the transfer. An empty StopTest never stops the download.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  return *t.stop && (*t.stop)() ? 1 : 0;  // non-zero aborts
}

// libcurl and what it brings (OpenSSL, Kerberos, LDAP...), opened and
// initialised at the first download.
#define VNT_CURL_FUNCTIONS(X) \
  X(curl_global_init) X(curl_easy_init) X(curl_easy_setopt) X(curl_easy_perform) X(curl_easy_getinfo) X(curl_easy_cleanup)

struct CurlApi {
  VNT_CURL_FUNCTIONS(VNT_LAZY_MEMBER)
};

// The function-local static is initialised once. It holds whatever LoadLazyApi returns when the
// bind lambda reports false, which happens when a function is missing or curl_global_init does not
// return CURLE_OK.
const CurlApi* Curl() {
  static const CurlApi* const api = win::LoadLazyApi<CurlApi>("libcurl.so.4", [](void* library, CurlApi& table) {
    bool bound = true;
    VNT_CURL_FUNCTIONS(VNT_LAZY_BIND)
    return bound && table.curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  });
  return api;
}

// Length of the valid UTF-8 sequence at `s`, 0 when there is none.
size_t Utf8Length(std::string_view s) {
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  // cont checks the bounds, so a sequence cut short at the end of the input gives 0.
  auto cont = [&](size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
  // C0, C1 and F5 to FF are never valid lead bytes and fall through to 0.
  unsigned char c = b(0);
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    // For example, E0 80 80 is rejected because its second byte is below A0, and ED A0 80 is
    // rejected because it encodes a surrogate.
    if ((c == 0xE0 && b(1) < 0xA0) || (c == 0xED && b(1) >= 0xA0)) return 0;  // overlong, surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    // F0 with a second byte below 90 is overlong; F4 with 90 or above lies beyond U+10FFFF.
    if ((c == 0xF0 && b(1) < 0x90) || (c == 0xF4 && b(1) >= 0x90)) return 0;
    return 4;
  }
  return 0;
}

}  // namespace

// Valid runs are copied in bulk, and each invalid byte is converted alone. For example, with
// "a\xE9b", E9 is followed by 'b', which is not a continuation byte, so "a" is flushed, the
// converted E9 is appended, kept becomes 2, and the final append adds "b".
std::string DecodeBody(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  size_t kept = 0;  // where the valid UTF-8 not yet copied begins
  for (size_t i = 0; i < bytes.size();) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
    } else if (size_t n = Utf8Length(bytes.substr(i))) {
      i += n;
    } else {
      text.append(bytes.substr(kept, i - kept));
      text += win::AnsiToUtf8(bytes.substr(i, 1));
      kept = ++i;
    }
  }
  // Flushes the valid tail that follows the last invalid byte.
  text.append(bytes.substr(kept));
  return text;
}

void _sendProgress(const ProgressSender& send, uint16_t type, uint32_t first, uint32_t second) {
  if (!send) return;
  // Layout is FF FF, then the type as 16 bits big-endian, then 32-bit big-endian values. Type 1
  // carries the id, type 2 the total and then the id, and type 3 nothing. For example, type 2 with
  // total 300 and id 7 gives FF FF 00 02 00 00 01 2C 00 00 00 07.
  uint8_t bytes[12] = {0xFF, 0xFF, static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type)};
  size_t size = 4;
  auto put = [&](uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes[size++] = static_cast<uint8_t>(v >> shift);
  };
  if (type == 1) put(second);
  if (type == 2) put(first), put(second);
  Message message(bytes, size);
  message.opcode = kOpBinary;
  if (!send(message)) VNT_LOG_ERROR("Sending failed download progress");
}

bool _loadUrl(const char* url, const ProgressSender& send, std::ostream& stream, uint32_t id, const StopTest& stop) {
  VNT_LOG_DEBUG("Start download URL - url:'%s'", url);
  std::string text(url);
  std::string lower = text;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string scheme, server;
  int port = 0;
  // The scheme is matched on a lowercased copy, while server is cut from the original text, so its
  // case is kept.
  if (lower.rfind("http://", 0) == 0) {
    scheme = "http", server = text.substr(7), port = 80;
  } else if (lower.rfind("https://", 0) == 0) {
    scheme = "https", server = text.substr(8), port = 443;
  } else {
    VNT_LOG_ERROR("Invalid URL, protocol not specified \"%s\"", url);
    return false;
  }
  std::string resource = "/";
  // The path starts at the first slash after the scheme; without one it is "/".
  if (size_t slash = server.find('/'); slash != std::string::npos) {
    resource = server.substr(slash);
    server.resize(slash);
  }
  // When a colon is present the default port is dropped. Digits are read until a non-digit appears
  // or the port reaches 65536, so "host:8080x" gives 8080 and "host:" gives 0.
  if (size_t colon = server.find(':'); colon != std::string::npos) {
    port = 0;
    for (size_t i = colon + 1; i < server.size() && std::isdigit(static_cast<unsigned char>(server[i])) && port < 65536;
         ++i)
      port = port * 10 + (server[i] - '0');
    server.resize(colon);
  }
  VNT_LOG_DEBUG("Parameters - server:'%s', port:%d, resource:'%s'", server.c_str(), port, resource.c_str());

  const CurlApi* api = Curl();
  CURL* curl = api ? api->curl_easy_init() : nullptr;
  if (!curl) {
    VNT_LOG_ERROR("InternetOpen error - errore:%d", static_cast<int>(CURLE_FAILED_INIT));
    VNT_LOG_DEBUG("Download ended - result:%s", "false");
    return false;
  }
  // The URL as this client reads it (no user name, password or fragment).
  std::string target = scheme + "://" + server + ":" + std::to_string(port) + resource;
  Transfer transfer{&send, &stop, &stream, id};
  (api->curl_easy_setopt)(curl, CURLOPT_URL, target.c_str());
  (api->curl_easy_setopt)(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  (api->curl_easy_setopt)(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  (api->curl_easy_setopt)(curl, CURLOPT_FOLLOWLOCATION, 1L);
  (api->curl_easy_setopt)(curl, CURLOPT_MAXREDIRS, 10L);
  (api->curl_easy_setopt)(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  (api->curl_easy_setopt)(curl, CURLOPT_USERAGENT, "Ventaro Desktop");
  (api->curl_easy_setopt)(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  (api->curl_easy_setopt)(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  (api->curl_easy_setopt)(curl, CURLOPT_CONNECTTIMEOUT, 60L);
  (api->curl_easy_setopt)(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  (api->curl_easy_setopt)(curl, CURLOPT_LOW_SPEED_TIME, 60L);
  (api->curl_easy_setopt)(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxBody));
  (api->curl_easy_setopt)(curl, CURLOPT_NOSIGNAL, 1L);
  (api->curl_easy_setopt)(curl, CURLOPT_WRITEFUNCTION, OnBody);
  (api->curl_easy_setopt)(curl, CURLOPT_WRITEDATA, &transfer);
  (api->curl_easy_setopt)(curl, CURLOPT_NOPROGRESS, 0L);
  (api->curl_easy_setopt)(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
  (api->curl_easy_setopt)(curl, CURLOPT_XFERINFODATA, &transfer);
  // Every descriptor close-on-exec: curl's sockets are made with SOCK_CLOEXEC
  // where the system has it (Linux does).
  CURLcode code = api->curl_easy_perform(curl);
  // The status stays 0 when no response line was received.
  long status = 0;
  (api->curl_easy_getinfo)(curl, CURLINFO_RESPONSE_CODE, &status);
  // A status code or any body byte counts as an answer.
  bool answered = status != 0 || transfer.started;
  bool result = code == CURLE_OK;
  if (!answered) {
    // Nothing came back: the request could not be made.
    if (code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_RESOLVE_PROXY)
      VNT_LOG_ERROR("InternetConnect error - error:%d", static_cast<int>(code));
    else
      VNT_LOG_ERROR("HttpSendRequest  error - error:%d", static_cast<int>(code));
  } else {
    // Sends the start message even when the body was empty, so an answered request always gives
    // start and then end (type 3), whether or not it succeeded.
    Started(transfer);
    if (!result) {
      if (transfer.tooLarge || code == CURLE_FILESIZE_EXCEEDED)
        VNT_LOG_ERROR("\tthe body is larger than %llu bytes", static_cast<unsigned long long>(kMaxBody));
      VNT_LOG_ERROR("InternetReadFile Error  - error:%d", static_cast<int>(code));
    }
    _sendProgress(send, 3, 0, 0);
  }
  // Every path that created the handle reaches this cleanup.
  api->curl_easy_cleanup(curl);
  VNT_LOG_DEBUG("Download ended - result:%s", result ? "true" : "false");
  return result;
}

// result is left empty when the download fails.
bool loadUrl(const char* url, const ProgressSender& send, std::string& result, uint32_t id, const StopTest& stop) {
  result.clear();
  std::ostringstream body;
  if (!_loadUrl(url, send, body, id, stop)) return false;
  result = DecodeBody(body.view());
  return true;
}

bool loadUrl(const char* url, Connection* connection, std::string& result, uint32_t id) {
  ProgressSender send;
  // A null connection leaves the sender empty, so _sendProgress sends nothing.
  if (connection) send = [connection](const Message& message) { return connection->SendMessage(message); };
  return loadUrl(url, send, result, id);
}

}  // namespace http::client
