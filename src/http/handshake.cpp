/*
 * Builds the accept value and the headers of the server's WebSocket upgrade answer from the
 * request's headers.
 */
#include "http/handshake.h"

#include "http/sha1.h"
#include "token.h"

namespace http {

std::string WebSocketAcceptValue(std::string_view key) {
  std::string text(key);
  // The GUID fixed by RFC 6455; any other text breaks every client's accept check.
  text += "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  const Sha1Digest digest = Sha1(text);
  return Base64Encode(digest);
}

void FillHandshakeHeaders(const HeaderArray& request, std::string_view host, HeaderArray& response) {
  response.Set(header::kUpgrade, "websocket");
  response.Set("Access-Control-Allow-Credentials", "true");
  response.Set("Access-Control-Allow-Headers", "content-type");
  response.Set("Access-Control-Allow-Origin", host.empty() ? std::string_view("http://127.0.0.1") : host);
  response.Set(header::kConnection, "Upgrade");
  const std::string protocol = request.Get(header::kSecWebSocketProtocol);
  // The requested protocol is echoed as received, with repeated headers already joined by commas.
  if (!protocol.empty()) response.Set(header::kSecWebSocketProtocol, protocol);
  response.Set(header::kSecWebSocketAccept, WebSocketAcceptValue(request.Get(header::kSecWebSocketKey)));
}

}  // namespace http
