// The server side of the WebSocket opening handshake (RFC 6455, version 13)
// as pure text work: the accept value and the headers of the 101 answer.
#pragma once

#include <string>
#include <string_view>

#include "http/header.h"

namespace http {

// Base64 of the SHA-1 of key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11".
std::string WebSocketAcceptValue(std::string_view key);

// Adds, in this order: Upgrade, Access-Control-Allow-Credentials,
// Access-Control-Allow-Headers, Access-Control-Allow-Origin (host, or the
// http origin of 127.0.0.1 when host is empty), Connection,
// Sec-WebSocket-Protocol (only when the request names one) and
// Sec-WebSocket-Accept.
void FillHandshakeHeaders(const HeaderArray& request, std::string_view host, HeaderArray& response);

}  // namespace http
