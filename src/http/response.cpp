/*
 * Builds HTTP responses. A constructor either sets a status or picks a file. SetStatus fills a 400
 * or 404 template, taken from the context or the built-in pages, with the request's method and URI
 * escaped. SetFile and SetContent add the standard headers through AddStandardHeaders. A file body
 * is only checked and sized here: ReadBodyFile reopens it and reads it in pieces, and Serialize
 * uses that to append it after Head. Helpers format HTTP dates, the cached Server value and HTML
 * escapes.
 */
#include "http/response.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <cstdio>
#include <system_error>
#include <utility>

#include "http/mime.h"
#include "http/request.h"
#include "http/server-context.h"

namespace http {

namespace {

// Fills a status page in one pass, so text put in from the request is never
// searched for placeholders again.
std::string FillPage(std::string_view page, std::initializer_list<std::pair<std::string_view, std::string>> values) {
  std::string out;
  out.reserve(page.size() + 64);
  // Scans once from left to right. At each '%' the placeholders are tried in list order, and the
  // first whose text matches at i is replaced. A value that itself holds "%URI%" is therefore
  // copied unchanged. Example: "a%CODE%b" with {"%CODE%", "404"} gives "a404b"; a lone '%' that
  // matches none is copied as an ordinary character.
  for (size_t i = 0; i < page.size();) {
    bool replaced = false;
    if (page[i] == '%') {
      for (const auto& [placeholder, value] : values) {
        if (page.substr(i, placeholder.size()) == placeholder) {
          out += value;
          i += placeholder.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += page[i++];
  }
  return out;
}

}  // namespace

std::string FormatHttpDate(std::time_t time) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm utc{};
  // gmtime_r converts to UTC whatever the local time zone is; a time it cannot represent gives an
  // empty string.
  if (gmtime_r(&time, &utc) == nullptr) return {};
  char text[64];
  // The name tables are indexed by tm_wday and tm_mon taken modulo 7 and 12, so the index stays
  // inside them. tm_year counts from 1900, so 94 prints as 1994.
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[utc.tm_wday % 7],
                utc.tm_mday, kMonths[utc.tm_mon % 12], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}

const std::string& ServerHeaderValue() {
  // Built once, on the first call, under the language's thread-safe static initialization, then
  // reused. If uname fails, the OS part stays "Linux".
  static const std::string value = [] {
    struct utsname name {};
    std::string os = "Linux";
    if (uname(&name) == 0) os = std::string(name.sysname) + " " + name.release + " " + name.machine;
    return "Ventaro Desktop HTTP Server(1.0) (" + os + ")";
  }();
  return value;
}

std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

Response::Response(Connection* connection, const Request* request, Status status, const ServerContext* context)
    : _connection(connection), _request(request), _context(context) {
  SetStatus(status);
}

Response::Response(Connection* connection, const Request* request, std::string_view path, std::string_view charset,
                   const ServerContext* context)
    : _connection(connection), _request(request), _context(context), _status(Status::kOk) {
  // _status is already 200 here, so a file that cannot be served has it replaced with 404 or 400
  // through SetStatus.
  SetFile(path, charset);
}

void Response::AppendBody(std::string_view bytes) { _body.insert(_body.end(), bytes.begin(), bytes.end()); }

void Response::SetStatus(Status status) {
  _status = status;
  const std::string* page = nullptr;
  // Only 400 and 404 carry a page. The context's template is used when there is a context,
  // otherwise the built-in one.
  if (status.Code() == Status::kBadRequest)
    page = _context != nullptr ? &_context->badRequestPage : &DefaultBadRequestPage();
  else if (status.Code() == Status::kNotFound)
    page = _context != nullptr ? &_context->notFoundPage : &DefaultNotFoundPage();
  if (page == nullptr) return;

  // A null request fills %METHOD% and %URI% with empty text. Both are HTML-escaped because they
  // are request text; code and description come from the status.
  std::string method = _request != nullptr ? _request->Method() : std::string();
  std::string uri = _request != nullptr ? _request->Uri() : std::string();
  AppendBody(FillPage(*page, {{"%CODE%", std::to_string(status.Code())},
                              {"%DESCRIPTION%", std::string(status.GetDescription())},
                              {"%METHOD%", HtmlEscape(method)},
                              {"%URI%", HtmlEscape(uri)}}));
  _headers.Set(header::kContentType, "text/html; utf-8");
  // Counts the whole body, including anything appended before this call.
  _headers.Set(header::kContentLength, std::to_string(_body.size()));
}

void Response::SetContent(std::string_view text, std::string_view contentType) {
  AppendBody(text);
  AddStandardHeaders(std::string(contentType) + "; utf-8");
}

void Response::SetFile(std::string_view path, std::string_view charset) {
  const std::string name(path);
  struct stat info {};
  // stat follows symbolic links; a missing path, a directory, a device or a pipe gives 404.
  if (::stat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    SetStatus(Status::kNotFound);
    return;
  }
  // Opened once to tell an unreadable file (400) from a missing one; the
  // sender opens it again and reads it in pieces. Non-blocking, so a file
  // swapped for a pipe meanwhile cannot hang us.
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  // fstat on the opened descriptor checks the type again and refreshes info, so the size stored
  // below is that of the file actually opened.
  const bool readable = fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  if (fd >= 0) ::close(fd);
  if (!readable) {
    SetStatus(Status::kBadRequest);
    return;
  }
  _bodyFile = name;
  _bodyFileSize = static_cast<uint64_t>(info.st_size);
  std::string type = MimeTypeForPath(path);
  if (!charset.empty()) type.append("; ").append(charset);
  AddStandardHeaders(type);
}

bool ReadBodyFile(const Response& response, size_t piece, const std::function<bool(std::span<const uint8_t>)>& sink) {
  const int fd = ::open(response.BodyFile().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // A piece of 0 is raised to 1, so every read can still make progress.
  std::vector<uint8_t> buffer(std::max<size_t>(1, piece));
  uint64_t left = response.BodyFileSize();
  bool whole = true;
  while (left > 0 && whole) {
    // Never asks for more than the bytes left, so a file that has grown since SetFile is cut at
    // the announced size.
    const ssize_t count = ::read(fd, buffer.data(), static_cast<size_t>(std::min<uint64_t>(left, buffer.size())));
    // An interrupted read is retried without touching left.
    if (count < 0 && errno == EINTR) continue;
    // A file that shrank or fails while read is never passed off as whole.
    whole = count > 0 && sink(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(count)));
    // left drops only by bytes actually read, so it cannot wrap below zero.
    if (count > 0) left -= static_cast<uint64_t>(count);
  }
  ::close(fd);
  return whole;
}

void Response::AddStandardHeaders(std::string_view contentType) {
  _headers.Set(header::kServer, ServerHeaderValue());
  _headers.Set(header::kVary, "Accept-Encoding,Cookie");
  _headers.Set(header::kDate, FormatHttpDate(std::time(nullptr)));
  _headers.Set(header::kCacheControl, "private, s-maxage=0, max-age=0, must-revalidate");
  _headers.Set("X-Content-Type-Options", "nosniff");
  _headers.Set(header::kContentType, contentType);
  // For a file body the announced length is the size recorded by SetFile, not _body.
  _headers.Set(header::kContentLength, std::to_string(_bodyFile.empty() ? _body.size() : _bodyFileSize));
  _headers.Set(header::kContentLanguage, "it");
}

std::string Response::StatusLine() const {
  return _version + " " + std::to_string(_status.Code()) + " " + std::string(_status.GetDescription()) + "\r\n";
}

std::string Response::HeaderLine(const Field& field) { return field.name + ": " + field.value + "\r\n"; }

std::string Response::Head() const {
  std::string head = StatusLine();
  // Headers are written in HeaderArray's iteration order.
  for (const Field& field : _headers) head += HeaderLine(field);
  head += "\r\n";
  return head;
}

std::string Response::Serialize() const {
  std::string wire = Head();
  // Marks where the body begins. If the file body fails, resizing back to this point drops both
  // the _body bytes and any partial file bytes, leaving the head alone.
  const size_t headSize = wire.size();
  wire.append(_body.begin(), _body.end());
  // The file is appended in 64 KiB pieces. The sink always answers true, so only an open failure,
  // a read failure or a short file makes this false.
  if (!_bodyFile.empty() && !ReadBodyFile(*this, 64 * 1024, [&wire](std::span<const uint8_t> piece) {
        wire.append(piece.begin(), piece.end());
        return true;
      }))
    wire.resize(headSize);
  return wire;
}

}  // namespace http
