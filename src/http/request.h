// A parsed HTTP request: request line, headers, query fields and the fields of
// an url-encoded POST body.
//
// Text rule: request bytes are 8-bit text in the ANSI code page (one byte one
// character) and are converted to UTF-8 program text here; so are decoded
// form values (each %XX escape yields the one code-page character XX).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "http/field.h"
#include "http/header.h"
#include "http/message.h"

namespace http {

class Connection;

// Bounds on one request: its head (request line, fields and the empty line
// that ends them), its number of header fields and its body.
inline constexpr size_t kMaxRequestHead = 64 * 1024;
inline constexpr size_t kMaxRequestFields = 100;
inline constexpr size_t kMaxRequestBody = 1024 * 1024;

// Where the request at the front of a receive buffer ends.
struct RequestExtent {
  enum class Kind {
    kIncomplete,       // its head or body has not all arrived yet
    kComplete,         // head and body are buffered
    kHeadTooLarge,     // a head over kMaxRequestHead, or over kMaxRequestFields fields
    kBodyTooLarge,     // a Content-Length over kMaxRequestBody
    kBadLength,        // a Content-Length that is not one decimal number
    kUnsupportedCoding,  // a Transfer-Encoding: the body's end cannot be told
  };
  Kind kind = Kind::kIncomplete;
  size_t headLength = 0;  // through the empty line
  size_t bodyLength = 0;  // the Content-Length; 0 without one
};

// Finds the end of the first request in bytes: the head runs to the first
// empty line (CR LF CR LF), the body is Content-Length bytes after it (none
// without that field). Reads no further than it must, so a peer sending an
// endless head costs one scan of kMaxRequestHead bytes.
RequestExtent FindRequestExtent(std::span<const uint8_t> bytes);

class Request {
 public:
  // An empty request (no connection, nothing parsed).
  Request() = default;
  // Stores the connection (opaque here: only kept for the request's users)
  // and parses the bytes at once; a failed parse leaves every field empty.
  Request(Connection* connection, const ByteBuffer& buffer);
  Request(Connection* connection, std::string_view bytes);
  virtual ~Request() = default;

  Request(const Request&) = default;
  Request& operator=(const Request&) = default;

  // Parse the buffer's bytes; calls Parse(bytes, length).
  virtual bool Parse(const ByteBuffer& buffer);
  // Parses one request from length bytes. False, with every field empty, when
  // the head has no terminating empty line (CR LF CR LF) or holds more than
  // kMaxRequestFields header lines. Form fields are read
  // only for a POST whose Content-Type is exactly
  // "application/x-www-form-urlencoded"; the body is every byte after the
  // head (Content-Length is not consulted). Malformed lines and pairs are
  // skipped.
  virtual bool Parse(const uint8_t* bytes, size_t length);

  // Splits text at the first separator: false when there is none; otherwise
  // name and value are the trimmed texts before and after it (blanks: space,
  // tab, CR, LF, vertical tab, form feed).
  static bool SplitPair(std::string_view text, std::string& name, std::string& value, char separator);

  Connection* GetConnection() const { return _connection; }
  const std::string& Method() const { return _method; }
  // The URI path, without the query string.
  const std::string& Uri() const { return _uri; }
  const std::string& Version() const { return _version; }
  const HeaderArray& Headers() const { return _headers; }
  // Query fields, values as sent (not percent-decoded).
  const FieldArray& Query() const { return _query; }
  // Fields of an url-encoded POST body, values percent-decoded.
  const FieldArray& Form() const { return _form; }

 private:
  void Reset();

  HeaderArray _headers;
  FieldArray _query;
  FieldArray _form;
  Connection* _connection = nullptr;
  std::string _method;
  std::string _uri;
  std::string _version;
};

// Splits text at sep; a separator right after a backslash does not split and
// the pair becomes the separator alone. Empty pieces are kept; an empty text
// gives no pieces.
std::vector<std::string> SplitEscaped(std::string_view text, char sep);

}  // namespace http
