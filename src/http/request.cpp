/*
 * Parses an HTTP request in two passes. FindRequestExtent scans raw bytes to tell whether a whole
 * request has arrived, bounding the head, the field count and the body, and refusing
 * Transfer-Encoding or conflicting Content-Length values. Request::Parse then splits the head into
 * the request line, query fields and headers, and reads form fields from the body of a URL-encoded
 * POST. Parse clears all earlier state first, so one Request can be parsed again.
 */
#include "http/request.h"

#include <algorithm>

#include "http/urldecode.h"
#include "platform/codepage.h"
#include "util/log.h"

namespace http {

namespace {

constexpr std::string_view kBlanks = " \t\r\n\v\f";
constexpr std::string_view kFormContentType = "application/x-www-form-urlencoded";

std::string_view Trim(std::string_view text) {
  size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(kBlanks);
  // "  a b \r" gives "a b"; an all-blank text gives an empty view.
  return text.substr(first, last - first + 1);
}

// The trimmed value of every header line of `name` in head, in order.
std::vector<std::string_view> HeadValues(std::string_view head, std::string_view name) {
  std::vector<std::string_view> values;
  // The scan starts at the first newline because the first line is the request line. Each line
  // runs up to the next newline and may keep a trailing \r, which Trim removes.
  size_t start = head.find('\n');
  while (start != std::string_view::npos && start + 1 < head.size()) {
    const size_t end = head.find('\n', start + 1);
    const std::string_view line = head.substr(start + 1, end == std::string_view::npos ? end : end - start - 1);
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos && EqualsNoCase(Trim(line.substr(0, colon)), name))
      values.push_back(Trim(line.substr(colon + 1)));
    start = end;
  }
  return values;
}

}  // namespace

RequestExtent FindRequestExtent(std::span<const uint8_t> bytes) {
  using Kind = RequestExtent::Kind;
  RequestExtent extent;
  // Only the first kMaxRequestHead bytes are searched, so a head that has not ended by then is
  // rejected rather than waited for.
  const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), std::min(bytes.size(), kMaxRequestHead));
  const size_t headEnd = raw.find("\r\n\r\n");
  if (headEnd == std::string_view::npos) {
    extent.kind = bytes.size() >= kMaxRequestHead ? Kind::kHeadTooLarge : Kind::kIncomplete;
    return extent;
  }
  extent.headLength = headEnd + 4;
  const std::string_view head = raw.substr(0, extent.headLength);
  // The request line and the empty line are not fields.
  if (static_cast<size_t>(std::count(head.begin(), head.end(), '\n')) > kMaxRequestFields + 2) {
    extent.kind = Kind::kHeadTooLarge;
    return extent;
  }
  if (!HeadValues(head, "Transfer-Encoding").empty()) {
    extent.kind = Kind::kUnsupportedCoding;
    return extent;
  }
  const std::vector<std::string_view> lengths = HeadValues(head, "Content-Length");
  for (const std::string_view value : lengths) {
    // Each value must be 1 to 18 digits, so stoull cannot overflow, and every repeated
    // Content-Length must equal the first exactly.
    if (value.empty() || value.size() > 18 || value.find_first_not_of("0123456789") != std::string_view::npos ||
        value != lengths.front()) {
      extent.kind = Kind::kBadLength;
      return extent;
    }
  }
  if (!lengths.empty()) extent.bodyLength = std::stoull(std::string(lengths.front()));
  if (extent.bodyLength > kMaxRequestBody) {
    extent.kind = Kind::kBodyTooLarge;
    return extent;
  }
  extent.kind = bytes.size() - extent.headLength >= extent.bodyLength ? Kind::kComplete : Kind::kIncomplete;
  return extent;
}

std::vector<std::string> SplitEscaped(std::string_view text, char sep) {
  std::vector<std::string> pieces;
  std::string current;
  char previous = '\0';
  for (char c : text) {
    if (c != sep) {
      current += c;
    } else if (previous == '\\' && !current.empty()) {
      current.back() = sep;  // "\<sep>" stands for a literal separator
    } else {
      pieces.push_back(std::move(current));
      current.clear();
    }
    previous = c;
  }
  // A trailing separator yields a final empty piece, but an empty text yields no pieces; empty
  // pieces between separators are kept.
  if (!current.empty() || previous == sep) pieces.push_back(std::move(current));
  return pieces;
}

Request::Request(Connection* connection, const ByteBuffer& buffer) : _connection(connection) { Parse(buffer); }

Request::Request(Connection* connection, std::string_view bytes) : _connection(connection) {
  Parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

bool Request::Parse(const ByteBuffer& buffer) { return Parse(buffer.data(), buffer.size()); }

void Request::Reset() {
  _headers.Clear();
  _query.Clear();
  _form.Clear();
  _method.clear();
  _uri.clear();
  _version.clear();
}

bool Request::SplitPair(std::string_view text, std::string& name, std::string& value, char separator) {
  size_t at = text.find(separator);
  if (at == std::string_view::npos) return false;
  name = Trim(text.substr(0, at));
  value = Trim(text.substr(at + 1));
  return true;
}

bool Request::Parse(const uint8_t* bytes, size_t length) {
  Reset();
  std::string_view raw(reinterpret_cast<const char*>(bytes), bytes != nullptr ? length : 0);
  size_t headEnd = raw.find("\r\n\r\n");
  if (headEnd == std::string_view::npos) {
    VNT_LOG_MESSAGE("Malformatted request, double new line missing");
    return false;
  }

  // Separators are ASCII, and ASCII maps to itself in both the code page and
  // UTF-8, so the head can be split after conversion.
  std::string head = win::AnsiToUtf8(raw.substr(0, headEnd));
  // Every line but the last keeps a trailing \r, which Trim removes later. The head stops before
  // the final \r\n\r\n, so no empty line is split off.
  std::vector<std::string> lines = SplitEscaped(head, '\n');
  if (lines.size() > kMaxRequestFields + 1) {
    VNT_LOG_MESSAGE("Malformatted request, more than %zu header fields", kMaxRequestFields);
    return false;
  }
  std::string name, value;
  if (!lines.empty()) {
    std::vector<std::string> parts = SplitEscaped(lines[0], ' ');
    // Extra spaces give empty parts: "GET  /x HTTP/1.1" leaves the URI empty and takes "/x" as the
    // version.
    if (parts.size() > 0) _method = Trim(parts[0]);
    if (parts.size() > 1) {
      std::string_view uri = Trim(parts[1]);
      // Query pieces without = are dropped, and query values are not URL-decoded, unlike form
      // values.
      if (size_t question = uri.find('?'); question != std::string_view::npos) {
        for (const std::string& piece : SplitEscaped(uri.substr(question + 1), '&'))
          if (SplitPair(piece, name, value, '=')) _query.Set(name, value);
        uri = uri.substr(0, question);
      }
      _uri = uri;
    }
    if (parts.size() > 2) _version = Trim(parts[2]);
    VNT_LOG_MESSAGE("New request: Method '%s', URI '%s', Version '%s'", _method.c_str(), _uri.c_str(),
                    _version.c_str());
  }
  for (size_t i = 1; i < lines.size(); ++i)
    if (SplitPair(lines[i], name, value, ':')) _headers.Set(name, value);

  if (_method == "POST" && _headers.Get(header::kContentType) == kFormContentType) {
    // Decode at the byte level, then read the bytes in the code page like the
    // rest of the request.
    for (const std::string& piece : SplitEscaped(raw.substr(headEnd + 4), '&'))
      if (SplitPair(piece, name, value, '=')) _form.Set(win::AnsiToUtf8(name), win::AnsiToUtf8(UrlDecode(value)));
  }
  return true;
}

}  // namespace http
