/*
 * Checks how Request splits raw bytes into method, URI, version, headers, query and form fields,
 * and how FindRequestExtent measures a request inside a byte stream. The table test runs each
 * input twice. The parsing constructor supplies the fields read through the accessors, and Parse
 * on a fresh Request supplies the expected success flag. Further tests cover clearing after a
 * failed parse, the length argument, the field cap, the log lines and the two splitting helpers
 * SplitPair and SplitEscaped.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "http/request.h"
#include "util/log.h"

namespace http {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Copies the fields into plain pairs in iteration order, so EXPECT_EQ compares both order and
// content and can print any difference.
Fields ToList(const FieldArray& fields) {
  Fields list;
  for (const Field& f : fields) list.emplace_back(f.name, f.value);
  return list;
}

// One input and everything expected from it. Only Parse is checked against ok; the other fields
// are read from the constructor-parsed request, and for failing inputs they are all empty.
struct ParseCase {
  const char* name;
  std::string bytes;
  bool ok;
  std::string method, uri, version;
  Fields headers, query, form;
};

// The exact Content-Type line that turns on form decoding. The cases below show that a charset
// parameter or a lowercase method turns it off again.
const std::string kForm = "Content-Type: application/x-www-form-urlencoded\r\n";

// Worked rules: repeated query or header names join their values with a comma under the first
// spelling. Query values stay escaped, but form values are unescaped byte by byte. The body is
// whatever follows the head, so Content-Length 3 still yields a=bcdef. Pairs with an empty name or
// value, and header lines without a colon, are dropped. A backslash keeps the next ampersand from
// splitting. Only CRLF CRLF ends a head, and a head ending at offset zero parses as empty yet
// succeeds.
std::vector<ParseCase> ParseCases() {
  return {
      {"query field repeated joins values",
       "GET /rur_probe?callback=f&callback=g HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
       true, "GET", "/rur_probe", "HTTP/1.1", {{"Host", "127.0.0.1"}}, {{"callback", "f,g"}}, {}},
      {"header value trimmed, only the first colon splits",
       "GET / HTTP/1.1\r\nHost: \t 127.0.0.1:8080  \r\n\r\n",
       true, "GET", "/", "HTTP/1.1", {{"Host", "127.0.0.1:8080"}}, {}, {}},
      {"two Accept lines join",
       "GET / HTTP/1.1\r\nAccept: text/html\r\nAccept: application/json\r\n\r\n",
       true, "GET", "/", "HTTP/1.1", {{"Accept", "text/html,application/json"}}, {}, {}},
      {"names differing in case are one field with the first spelling",
       "GET / HTTP/1.1\r\nx-token: a\r\nX-TOKEN: b\r\n\r\n",
       true, "GET", "/", "HTTP/1.1", {{"x-token", "a,b"}}, {}, {}},
      {"query values stay undecoded",
       "GET /p?a=b%20c&d=e+f HTTP/1.1\r\n\r\n",
       true, "GET", "/p", "HTTP/1.1", {}, {{"a", "b%20c"}, {"d", "e+f"}}, {}},
      {"url-encoded body is decoded, names are not",
       "POST /p?q=%20 HTTP/1.1\r\n" + kForm + "\r\na=b%20c&d=e+f&n%41me=1",
       true, "POST", "/p", "HTTP/1.1", {{"Content-Type", "application/x-www-form-urlencoded"}},
       {{"q", "%20"}}, {{"a", "b c"}, {"d", "e f"}, {"n%41me", "1"}}},
      {"escaped bytes are code-page characters, not joined into UTF-8",
       "POST / HTTP/1.1\r\n" + kForm + "\r\ne=%C3%A9&f=%E9",
       true, "POST", "/", "HTTP/1.1", {{"Content-Type", "application/x-www-form-urlencoded"}}, {},
       {{"e", "\xC3\x83\xC2\xA9"}, {"f", "\xC3\xA9"}}},
      {"body is everything after the head, Content-Length ignored",
       "POST / HTTP/1.1\r\n" + kForm + "Content-Length: 3\r\n\r\na=bcdef",
       true, "POST", "/", "HTTP/1.1",
       {{"Content-Type", "application/x-www-form-urlencoded"}, {"Content-Length", "3"}}, {}, {{"a", "bcdef"}}},
      {"charset parameter gives no form fields",
       "POST / HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded; charset=UTF-8\r\n\r\na=b",
       true, "POST", "/", "HTTP/1.1", {{"Content-Type", "application/x-www-form-urlencoded; charset=UTF-8"}}, {}, {}},
      {"method compared case-sensitively for forms",
       "post / HTTP/1.1\r\n" + kForm + "\r\na=b",
       true, "post", "/", "HTTP/1.1", {{"Content-Type", "application/x-www-form-urlencoded"}}, {}, {}},
      {"malformed lines and pairs are skipped",
       "GET /p?=x&y=&z&k=v HTTP/1.1\r\nNoColon\r\nEmpty:\r\n: novalue\r\nOk: 1\r\n\r\n",
       true, "GET", "/p", "HTTP/1.1", {{"Ok", "1"}}, {{"k", "v"}}, {}},
      {"escaped separator does not split",
       "GET /p?a=1\\&2&b=3 HTTP/1.1\r\n\r\n",
       true, "GET", "/p", "HTTP/1.1", {}, {{"a", "1&2"}, {"b", "3"}}, {}},
      {"only the first question mark starts the query",
       "GET /p?a=b?c HTTP/1.1\r\n\r\n",
       true, "GET", "/p", "HTTP/1.1", {}, {{"a", "b?c"}}, {}},
      {"8-bit bytes are read in the code page",
       "GET /caf\xE9 HTTP/1.1\r\nX-Name: \x80uro\r\n\r\n",
       true, "GET", "/caf\xC3\xA9", "HTTP/1.1", {{"X-Name", "\xE2\x82\xAC" "uro"}}, {}, {}},
      {"missing version",
       "GET /\r\n\r\n", true, "GET", "/", "", {}, {}, {}},
      {"empty head",
       "\r\n\r\nGET / HTTP/1.1", true, "", "", "", {}, {}, {}},
      {"head without its empty line",
       "GET / HTTP/1.1\r\nHost: a\r\n", false, "", "", "", {}, {}, {}},
      {"bare LF line ends are not a head end",
       "GET / HTTP/1.1\n\n", false, "", "", "", {}, {}, {}},
      {"empty input", "", false, "", "", "", {}, {}, {}},
  };
}

TEST(RequestParse, Table) {
  for (const ParseCase& c : ParseCases()) {
    SCOPED_TRACE(c.name);
    // Only the accessors are checked on this request; the success flag comes from the second parse
    // below.
    Request request(nullptr, c.bytes);
    EXPECT_EQ(request.Method(), c.method);
    EXPECT_EQ(request.Uri(), c.uri);
    EXPECT_EQ(request.Version(), c.version);
    EXPECT_EQ(ToList(request.Headers()), c.headers);
    EXPECT_EQ(ToList(request.Query()), c.query);
    EXPECT_EQ(ToList(request.Form()), c.form);

    // A default-constructed Request is fed a ByteBuffer copy of the same bytes, so the boolean
    // result of Parse can be checked.
    Request reparsed;
    ByteBuffer buffer(c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(reparsed.Parse(buffer), c.ok);
  }
}

// A failed Parse must not leave behind the fields of the earlier successful parse: method, URI,
// headers and query all read empty afterwards.
TEST(RequestParse, FailedParseClearsEarlierResult) {
  Request request(nullptr, std::string_view("GET /a?x=1 HTTP/1.1\r\nHost: h\r\n\r\n"));
  ASSERT_EQ(request.Uri(), "/a");
  const std::string broken = "GET /b HTTP/1.1\r\n";
  // This input lacks the empty line that ends the head.
  EXPECT_FALSE(request.Parse(reinterpret_cast<const uint8_t*>(broken.data()), broken.size()));
  EXPECT_EQ(request.Method(), "");
  EXPECT_EQ(request.Uri(), "");
  EXPECT_TRUE(request.Headers().IsEmpty());
  EXPECT_TRUE(request.Query().IsEmpty());
}

// The length argument, not the data, bounds the search for the head end. "GET / HTTP/1.1\r\n\r\n"
// is 18 bytes: with 17 the last line feed lies outside and Parse fails, while with 18 it succeeds.
// A null pointer with zero length fails.
TEST(RequestParse, LengthBoundsTheSearch) {
  const std::string bytes = "GET / HTTP/1.1\r\n\r\na=b";
  Request request;
  EXPECT_FALSE(request.Parse(reinterpret_cast<const uint8_t*>(bytes.data()), 17));
  EXPECT_TRUE(request.Parse(reinterpret_cast<const uint8_t*>(bytes.data()), 18));
  EXPECT_FALSE(request.Parse(nullptr, 0));
}

// Builds a head with count fields, numbered X-Field-0 upward and each with value v, closed by the
// empty line.
std::string HeadWithFields(size_t count) {
  std::string head = "GET / HTTP/1.1\r\n";
  for (size_t i = 0; i < count; ++i) head += "X-Field-" + std::to_string(i) + ": v\r\n";
  return head + "\r\n";
}

// Exactly kMaxRequestFields fields parse. Lookup ignores case, so x-field-99 finds X-Field-99. One
// field more makes Parse fail and clears the earlier result.
TEST(RequestParse, FieldCountIsCapped) {
  Request request(nullptr, std::string_view(HeadWithFields(kMaxRequestFields)));
  EXPECT_EQ(request.Headers().Count(), kMaxRequestFields);
  EXPECT_EQ(request.Headers().Get("x-field-99"), "v");
  const std::string over = HeadWithFields(kMaxRequestFields + 1);
  EXPECT_FALSE(request.Parse(reinterpret_cast<const uint8_t*>(over.data()), over.size()));
  EXPECT_TRUE(request.Headers().IsEmpty());
  EXPECT_EQ(request.Method(), "");
}

// headLength includes the empty line. bodyLength comes only from Content-Length, so bytes of a
// second request, or frame bytes after the head, are not counted.
TEST(RequestExtent, Table) {
  using Kind = RequestExtent::Kind;
  struct Case {
    const char* name;
    std::string bytes;
    Kind kind;
    size_t head, body;
  };
  const std::string get = "GET / HTTP/1.1\r\nHost: h\r\n\r\n";
  const std::string post = "POST /p HTTP/1.1\r\ncontent-length: 3\r\n\r\n";
  // Worked lengths: "POST / HTTP/1.1\r\n" is 17 bytes and each "Content-Length: 1\r\n" is 19, so
  // two of them plus the final CRLF give 57; with -1 the line is 20 bytes, giving 39. A short body
  // gives kIncomplete but already reports both lengths. An unended head reports 0 and 0. A bad
  // length reports the head with a zero body, while a body too large keeps its declared size.
  const Case cases[] = {
      {"nothing yet", "", Kind::kIncomplete, 0, 0},
      {"head without its empty line", "GET / HTTP/1.1\r\nHost: h\r\n", Kind::kIncomplete, 0, 0},
      {"head alone", get, Kind::kComplete, get.size(), 0},
      {"a second request behind the first", get + get, Kind::kComplete, get.size(), 0},
      {"frame bytes behind an upgrade", get + "\x81\x85", Kind::kComplete, get.size(), 0},
      {"body not all there", post + "ab", Kind::kIncomplete, post.size(), 3},
      {"body whole, next request behind", post + "abc" + get, Kind::kComplete, post.size(), 3},
      {"same length twice", "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 1\r\n\r\nx", Kind::kComplete,
       57, 1},
      {"lengths that differ", "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nxy",
       Kind::kBadLength, 57, 0},
      {"length not a number", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", Kind::kBadLength, 39, 0},
      {"length of 2^64", "POST / HTTP/1.1\r\nContent-Length: 18446744073709551616\r\n\r\n", Kind::kBadLength,
       57, 0},
      {"body over the bound", "POST / HTTP/1.1\r\nContent-Length: 1048577\r\n\r\n", Kind::kBodyTooLarge, 44,
       1048577},
      {"chunked body", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", Kind::kUnsupportedCoding,
       47, 0},
      {"fields at the bound", HeadWithFields(kMaxRequestFields), Kind::kComplete,
       HeadWithFields(kMaxRequestFields).size(), 0},
      {"fields over the bound", HeadWithFields(kMaxRequestFields + 1), Kind::kHeadTooLarge,
       HeadWithFields(kMaxRequestFields + 1).size(), 0},
      {"endless head", "GET / HTTP/1.1\r\nX: " + std::string(kMaxRequestHead, 'a'), Kind::kHeadTooLarge, 0, 0},
      {"head just under the bound",
       "GET / HTTP/1.1\r\nX: " + std::string(kMaxRequestHead - 23, 'a') + "\r\n\r\n", Kind::kComplete,
       kMaxRequestHead, 0},
      {"empty line just past the bound",
       "GET / HTTP/1.1\r\nX: " + std::string(kMaxRequestHead - 22, 'a') + "\r\n\r\n", Kind::kHeadTooLarge, 0, 0},
  };
  // Head-bound cases traced: the request line is 16 bytes, "X: " is 3 and CRLF CRLF is 4, making
  // 23 besides the run of a. So kMaxRequestHead - 23 letters fill the bound exactly and are
  // accepted, and one letter more is refused.
  for (const Case& c : cases) {
    const RequestExtent extent =
        FindRequestExtent(std::span(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()));
    EXPECT_EQ(extent.kind, c.kind) << c.name;
    EXPECT_EQ(extent.headLength, c.head) << c.name;
    EXPECT_EQ(extent.bodyLength, c.body) << c.name;
  }
}

// Installs a sink that records level and message, builds one good and one bad request, then
// restores the previous sink so later tests log as before. The mutex serializes the sink's
// appends. Exactly one record is expected per request.
TEST(RequestParse, Logs) {
  std::mutex lock;
  std::vector<std::pair<int, std::string>> records;
  util::LogSink previous = util::SetLogSink([&](const util::LogRecord& r) {
    std::lock_guard<std::mutex> guard(lock);
    records.emplace_back(r.level, std::string(r.message));
  });
  Request good(nullptr, std::string_view("GET /x?y=1 HTTP/1.1\r\n\r\n"));
  Request bad(nullptr, std::string_view("GET /x HTTP/1.1\r\n"));
  util::SetLogSink(previous);

  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].first, util::kLogMessage);
  EXPECT_EQ(records[0].second, "New request: Method 'GET', URI '/x', Version 'HTTP/1.1'");
  EXPECT_EQ(records[1].first, util::kLogMessage);
  EXPECT_EQ(records[1].second, "Malformatted request, double new line missing");
}

// SplitPair splits at the first separator, so a==b gives a and =b. It trims spaces, tabs, vertical
// tabs, form feeds and line ends from both parts, and it accepts empty parts. It returns false
// when no separator is present, leaving the outputs empty. Dropping empty names or values, as the
// parse table shows, happens elsewhere.
TEST(RequestSplitPair, Table) {
  struct Case {
    std::string_view text;
    char sep;
    bool ok;
    std::string name, value;
  };
  const Case cases[] = {
      {"a=b", '=', true, "a", "b"},
      {" \t a \v= \f b \r\n", '=', true, "a", "b"},
      {"Host: 1.2.3.4:80", ':', true, "Host", "1.2.3.4:80"},
      {"=", '=', true, "", ""},
      {"a==b", '=', true, "a", "=b"},
      {"ab", '=', false, "", ""},
      {"", '=', false, "", ""},
  };
  for (const Case& c : cases) {
    std::string name, value;
    EXPECT_EQ(Request::SplitPair(c.text, name, value, c.sep), c.ok) << c.text;
    EXPECT_EQ(name, c.name) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

// SplitEscaped yields no pieces for empty text, but an empty piece on each side of every separator
// that has nothing there. A backslash before the separator is removed and the separator is kept in
// the piece; a backslash before anything else stays.
TEST(SplitEscaped, Table) {
  using Pieces = std::vector<std::string>;
  const std::pair<std::string_view, Pieces> cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a&b", {"a", "b"}},
      {"a&&b", {"a", "", "b"}},
      {"&", {"", ""}},
      {"a&", {"a", ""}},
      {"&a", {"", "a"}},
      {"a\\&b&c", {"a&b", "c"}},
      {"a\\b", {"a\\b"}},
      {"a\\&", {"a&"}},
  };
  for (const auto& [text, pieces] : cases) EXPECT_EQ(SplitEscaped(text, '&'), pieces) << text;
}

}  // namespace
}  // namespace http
