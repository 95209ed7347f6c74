// An HTTP response under construction: status, headers in insertion order and
// body bytes, with the standard headers of content and file answers and the
// 400/404 status pages.
//
// Context contract: the status pages come from the server's configuration,
// passed in as `context` (the connection's server context). A null context
// means the built-in pages. Connection and request are only referred to; the
// request (may be null) fills "%METHOD%" and "%URI%" of a page. All three must
// outlive the response's construction calls (SetStatus/SetFile read them).
//
// Text rule: header lines and body texts are UTF-8; the status line is ASCII.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "http/header.h"
#include "http/message.h"
#include "http/status.h"

namespace http {

class Connection;
class Request;
struct ServerContext;

class Response {
 public:
  // Version "HTTP/1.1", then SetStatus(status).
  Response(Connection* connection, const Request* request, Status status, const ServerContext* context);
  // Version "HTTP/1.1", status 200, then SetFile(path, charset).
  Response(Connection* connection, const Request* request, std::string_view path, std::string_view charset,
           const ServerContext* context);
  virtual ~Response() = default;

  Response(const Response&) = default;
  Response& operator=(const Response&) = default;

  // A missing path (or one that is not a regular file) gives the 404 page, an
  // unreadable one the 400 page. Otherwise the file becomes the body and the
  // standard headers follow, Content-Type being the MIME type of the file's
  // extension ("text/plain" when unknown) plus "; " + charset when charset is
  // not empty. The file is not read here: BodyFile() names it and
  // Content-Length holds its size, and the sender reads it in pieces.
  virtual void SetFile(std::string_view path, std::string_view charset);
  // Appends the (UTF-8) text to the body and adds the standard headers with
  // Content-Type = contentType + "; utf-8".
  virtual void SetContent(std::string_view text, std::string_view contentType);
  // Stores the status; for 400 and 404 appends the filled-in page to the body
  // and adds Content-Type "text/html; utf-8" and Content-Length. Other
  // statuses leave body and headers as they are.
  virtual void SetStatus(Status status);

  Connection* GetConnection() const { return _connection; }
  const Status& GetStatus() const { return _status; }
  const std::string& Version() const { return _version; }
  const ByteBuffer& Body() const { return _body; }
  ByteBuffer& Body() { return _body; }
  void AppendBody(std::string_view bytes);
  // The file whose first BodyFileSize() bytes follow the head in place of
  // Body(); empty when the body is Body().
  const std::string& BodyFile() const { return _bodyFile; }
  uint64_t BodyFileSize() const { return _bodyFileSize; }
  const HeaderArray& Headers() const { return _headers; }
  HeaderArray& Headers() { return _headers; }

  // Wire form, in the order it is written: the status line
  // "<version> <number> <phrase>\r\n" (the blank stays when the phrase is
  // empty), then "<name>: <value>\r\n" per header, then "\r\n".
  std::string StatusLine() const;
  static std::string HeaderLine(const Field& header);
  std::string Head() const;
  // Head followed by the body: the whole response as one byte string (a
  // file body read whole; senders stream it instead). A file body that
  // cannot be read in full gives the head alone.
  std::string Serialize() const;

 private:
  // Server, Vary, Date, Cache-Control, X-Content-Type-Options, Content-Type,
  // Content-Length, Content-Language, in this order.
  void AddStandardHeaders(std::string_view contentType);

  Connection* _connection;
  const Request* _request;
  const ServerContext* _context;
  Status _status;
  std::string _version = "HTTP/1.1";
  ByteBuffer _body;
  std::string _bodyFile;
  uint64_t _bodyFileSize = 0;
  HeaderArray _headers;
};

// "Sun, 06 Nov 1994 08:49:37 GMT": UTC, English names whatever the locale.
std::string FormatHttpDate(std::time_t time);

// The value of the Server header: "Ventaro Desktop HTTP Server(1.0) (<os>)",
// <os> being "<sysname> <release> <machine>" from uname.
const std::string& ServerHeaderValue();

// Reads the body file of a response in pieces of at most `piece` bytes,
// handing each to `sink`; false when the file cannot be opened, ends before
// its announced size, fails while read, or `sink` answers false.
bool ReadBodyFile(const Response& response, size_t piece, const std::function<bool(std::span<const uint8_t>)>& sink);

// Replaces &, <, >, " and ' by character references.
std::string HtmlEscape(std::string_view text);

}  // namespace http
