// HTTP headers: the header array and the names of the standard headers.
#pragma once

#include <string_view>

#include "http/field.h"

namespace http {

// Headers of a request or response, in the order they were added; same rules
// as FieldArray (case-insensitive names, repeated names joined with ",").
class HeaderArray : public FieldArray {};

namespace header {

// The names from here to Via are the general headers of HTTP/1.1, used in both requests and
// responses. Names are matched without regard to case, so the spelling here only decides how a
// name appears when it is the first spelling set.
inline constexpr std::string_view kCacheControl = "Cache-Control";
inline constexpr std::string_view kDate = "Date";
inline constexpr std::string_view kConnection = "Connection";
inline constexpr std::string_view kTrailer = "Trailer";
inline constexpr std::string_view kPragma = "Pragma";
// FillHandshakeHeaders sets this and Connection on the upgrade answer.
inline constexpr std::string_view kUpgrade = "Upgrade";
// FindRequestExtent rejects any request carrying this header, but it matches the name by its own
// literal rather than through this constant.
inline constexpr std::string_view kTransferEncoding = "Transfer-Encoding";
inline constexpr std::string_view kWarning = "Warning";
inline constexpr std::string_view kVia = "Via";
// From here to User-Agent: request headers.
inline constexpr std::string_view kAcceptCharset = "Accept-Charset";
inline constexpr std::string_view kAccept = "Accept";
inline constexpr std::string_view kAcceptLanguage = "Accept-Language";
inline constexpr std::string_view kAcceptEncoding = "Accept-Encoding";
inline constexpr std::string_view kExpect = "Expect";
inline constexpr std::string_view kAuthorization = "Authorization";
inline constexpr std::string_view kHost = "Host";
inline constexpr std::string_view kFrom = "From";
inline constexpr std::string_view kIfModifiedSince = "If-Modified-Since";
inline constexpr std::string_view kIfMatch = "If-Match";
inline constexpr std::string_view kIfRange = "If-Range";
inline constexpr std::string_view kIfNoneMatch = "If-None-Match";
inline constexpr std::string_view kMaxForwards = "Max-Forwards";
inline constexpr std::string_view kIfUnmodifiedSince = "If-Unmodified-Since";
inline constexpr std::string_view kRange = "Range";
inline constexpr std::string_view kProxyAuthorization = "Proxy-Authorization";
inline constexpr std::string_view kReferer = "Referer";
// From here to WWW-Authenticate: response headers.
inline constexpr std::string_view kAcceptRanges = "Accept-Ranges";
inline constexpr std::string_view kUserAgent = "User-Agent";
inline constexpr std::string_view kETag = "ETag";
inline constexpr std::string_view kAge = "Age";
inline constexpr std::string_view kProxyAuthenticate = "Proxy-Authenticate";
inline constexpr std::string_view kLocation = "Location";
inline constexpr std::string_view kServer = "Server";
inline constexpr std::string_view kRetryAfter = "Retry-After";
inline constexpr std::string_view kWwwAuthenticate = "WWW-Authenticate";
inline constexpr std::string_view kVary = "Vary";
// From here to Expires: headers that describe the body.
inline constexpr std::string_view kContentEncoding = "Content-Encoding";
inline constexpr std::string_view kAllow = "Allow";
// FindRequestExtent also reads this by its own literal, so renaming the constant does not change
// how the body length is found.
inline constexpr std::string_view kContentLength = "Content-Length";
inline constexpr std::string_view kContentLanguage = "Content-Language";
inline constexpr std::string_view kContentMd5 = "Content-MD5";
inline constexpr std::string_view kContentLocation = "Content-Location";
// Request::Parse compares this header's value exactly to application/x-www-form-urlencoded, so a
// value with a parameter such as a charset leaves the form unread.
inline constexpr std::string_view kContentType = "Content-Type";
inline constexpr std::string_view kContentRange = "Content-Range";
inline constexpr std::string_view kLastModified = "Last-Modified";
inline constexpr std::string_view kExpires = "Expires";
// Set by FillHandshakeHeaders from the client's key.
inline constexpr std::string_view kSecWebSocketAccept = "Sec-WebSocket-Accept";
// The client's key, which FillHandshakeHeaders reads to derive the accept value.
inline constexpr std::string_view kSecWebSocketKey = "Sec-WebSocket-Key";
// Echoed in the upgrade answer only when the request names one.
inline constexpr std::string_view kSecWebSocketProtocol = "Sec-WebSocket-Protocol";
inline constexpr std::string_view kSecWebSocketVersion = "Sec-WebSocket-Version";
inline constexpr std::string_view kSecWebSocketProtocolClient = "Sec-WebSocket-Protocol-Client";
inline constexpr std::string_view kSecWebSocketExtensions = "Sec-WebSocket-Extensions";
inline constexpr std::string_view kSecWebSocketVersionClient = "Sec-WebSocket-Version-Client";

}  // namespace header
}  // namespace http
