/*
 * Checks how Response builds its answer: the status line, the fixed header set written with
 * content, error pages filled from templates, files served lazily from disk, and the Date header
 * in HTTP form under any C locale. Content and file responses share the header list that
 * StandardHead rebuilds. Page responses carry only type and length, and bare status responses
 * carry only what the caller adds. Serialize gives head and body together and Head only the head;
 * a file body is read later, in pieces, through ReadBodyFile.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "http/request.h"
#include "http/response.h"
#include "http/server-context.h"

namespace http {
namespace {

// "Www, DD Mmm YYYY HH:MM:SS GMT" with English names. (No std::regex: it
// draws false warnings from the compiler in sanitizer builds.)
bool IsHttpDate(const std::string& text) {
  // Each name is padded to four characters by a space, so a genuine name is found at a multiple of
  // four. A miss returns npos, whose remainder modulo four is three, so the check fails.
  static const std::string kDays = "Mon Tue Wed Thu Fri Sat Sun";
  static const std::string kMonths = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec";
  const std::string shape = "Www, 00 Mmm 0000 00:00:00 GMT";  // W and M: checked as names below
  if (text.size() != shape.size()) return false;
  for (size_t i = 0; i < shape.size(); ++i) {
    // Digit positions accept any digit, and name positions 0-2 and 8-10 are left to the lookup
    // below. Every other position must match the shape literally. Value ranges, such as an hour
    // above 23, are not checked.
    bool ok = shape[i] == '0'   ? std::isdigit(static_cast<unsigned char>(text[i])) != 0
              : (i < 3 || (i >= 8 && i < 11)) ? true
                                               : shape[i] == text[i];
    if (!ok) return false;
  }
  return kDays.find(text.substr(0, 3)) % 4 == 0 && kMonths.find(text.substr(8, 3)) % 4 == 0;
}

std::string BodyText(const Response& r) { return std::string(r.Body().begin(), r.Body().end()); }

// The Date value must be the time of the call, in the HTTP form.
void ExpectCurrentDate(const std::string& date, std::time_t before, std::time_t after) {
  EXPECT_TRUE(IsHttpDate(date)) << date;
  bool inRange = false;
  // The Date was taken at some second between before and after, so each second in that range is
  // formatted, and any match passes.
  for (std::time_t t = before; t <= after; ++t) inRange = inRange || date == FormatHttpDate(t);
  EXPECT_TRUE(inRange) << date;
}

// The header block in the order Response writes it for content and for files; only the status
// line, date, type and length vary.
std::string StandardHead(const std::string& status, const std::string& date, const std::string& type,
                         size_t length) {
  return status + "\r\n" +
         "Server: " + ServerHeaderValue() + "\r\n"
         "Vary: Accept-Encoding,Cookie\r\n"
         "Date: " + date + "\r\n"
         "Cache-Control: private, s-maxage=0, max-age=0, must-revalidate\r\n"
         "X-Content-Type-Options: nosniff\r\n"
         "Content-Type: " + type + "\r\n"
         "Content-Length: " + std::to_string(length) + "\r\n"
         "Content-Language: it\r\n"
         "\r\n";
}

// SetContent adds "; utf-8" to the type and counts bytes: h, two escaped bytes and llo make a
// length of 6.
TEST(Response, TextContentIsByteExact) {
  Request request(nullptr, std::string_view("GET /rur_probe HTTP/1.1\r\n\r\n"));
  std::time_t before = std::time(nullptr);
  Response response(nullptr, &request, Status::kOk, nullptr);
  response.SetContent("h\xC3\xA9llo", "text/plain");
  std::time_t after = std::time(nullptr);

  std::string date = response.Headers().Get("Date");
  ExpectCurrentDate(date, before, after);
  EXPECT_EQ(response.Serialize(),
            StandardHead("HTTP/1.1 200 OK", date, "text/plain; utf-8", 6) + "h\xC3\xA9llo");
}

// rfind at position 0 tests for a prefix. What lies between the prefix and the closing parenthesis
// must be two words joined by exactly one space.
TEST(Response, ServerHeaderNamesTheSystem) {
  const std::string& value = ServerHeaderValue();
  const std::string prefix = "Ventaro Desktop HTTP Server(1.0) (Linux ";
  ASSERT_EQ(value.rfind(prefix, 0), 0u) << value;
  ASSERT_EQ(value.back(), ')') << value;
  std::string os = value.substr(prefix.size(), value.size() - prefix.size() - 1);  // "<release> <machine>"
  EXPECT_EQ(std::count(os.begin(), os.end(), ' '), 1) << value;
  EXPECT_FALSE(os.front() == ' ' || os.back() == ' ') << value;
}

// Every known placeholder is replaced at each occurrence, and the URI is HTML-escaped. Unknown
// ones such as %OTHER%, and a lone percent sign, stay. The %METHOD% inside the URI remains as
// text, so inserted values are not scanned again.
TEST(Response, NotFoundPageFillsAndEscapes) {
  ServerContext context;
  context.notFoundPage = "<b>%CODE% %DESCRIPTION%</b> %METHOD% %URI% %URI% %OTHER% 100%";
  Request request(nullptr, std::string_view("GET /a<b>&\"'%METHOD% HTTP/1.1\r\n\r\n"));
  Response response(nullptr, &request, Status::kNotFound, &context);

  const std::string body =
      "<b>404 Not Found</b> GET /a&lt;b&gt;&amp;&quot;&#39;%METHOD% /a&lt;b&gt;&amp;&quot;&#39;%METHOD% "
      "%OTHER% 100%";
  // A page response carries only Content-Type and Content-Length, with no Date or Server line.
  EXPECT_EQ(response.Serialize(), "HTTP/1.1 404 Not Found\r\n"
                                  "Content-Type: text/html; utf-8\r\n"
                                  "Content-Length: " + std::to_string(body.size()) + "\r\n"
                                  "\r\n" + body);
}

// Without a context the built-in XHTML page is used. It holds no line feed, and its Content-Length
// matches the page bytes.
TEST(Response, BuiltInPages) {
  Request request(nullptr, std::string_view("GET /<script> HTTP/1.1\r\n\r\n"));
  Response notFound(nullptr, &request, 404, nullptr);
  std::string page = BodyText(notFound);
  EXPECT_EQ(page.rfind("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" ", 0), 0u);
  EXPECT_NE(page.find("<html xmlns=\"http://www.w3.org/1999/xhtml\">"), std::string::npos);
  EXPECT_NE(page.find("<title>404 - Not Found</title>"), std::string::npos);
  EXPECT_NE(page.find("<h1>404 - Not Found</h1>\t<hr />\t<p>The server has not found anything matching the "
                      "Request-URI.</p>"),
            std::string::npos);
  EXPECT_NE(page.find("<dt>Method</dt>\t<dd>GET</dd>\t<dt>Requested URI</dt>\t<dd>/&lt;script&gt;</dd>"),
            std::string::npos);
  EXPECT_EQ(page.find('\n'), std::string::npos);
  EXPECT_EQ(notFound.Headers().Get("Content-Length"), std::to_string(page.size()));

  // Without a request the placeholders become empty.
  Response badRequest(nullptr, nullptr, 400, nullptr);
  page = BodyText(badRequest);
  EXPECT_NE(page.find("<title>400 - Bad Request</title>"), std::string::npos);
  EXPECT_NE(page.find("<p>The request could not be understood by the server due to malformed syntax.</p>"),
            std::string::npos);
  EXPECT_NE(page.find("<dd></dd>\t<dt>Requested URI</dt>\t<dd></dd>"), std::string::npos);
  // No placeholder sign is left in the built-in page.
  EXPECT_EQ(page.find('%'), std::string::npos);
}

// A code with no known phrase keeps the space after the number. Bare status responses add no
// headers or body of their own.
TEST(Response, StatusWithoutPage) {
  EXPECT_EQ(Response(nullptr, nullptr, 299, nullptr).Serialize(), "HTTP/1.1 299 \r\n\r\n");
  EXPECT_EQ(Response(nullptr, nullptr, 426, nullptr).Serialize(), "HTTP/1.1 426 Upgrade Required\r\n\r\n");

  // Headers and body added by the caller, in the order added.
  Response upgrade(nullptr, nullptr, Status::kSwitchingProtocols, nullptr);
  upgrade.Headers().Set("Upgrade", "websocket");
  upgrade.Headers().Set("Connection", "Upgrade");
  upgrade.Headers().Set("Sec-WebSocket-Accept", "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  EXPECT_EQ(upgrade.Serialize(),
            "HTTP/1.1 101 Switching Protocols\r\n"
            "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n");

  Response json(nullptr, nullptr, 200, nullptr);
  json.Headers().Set("Content-Type", "application/json");
  // Setting a name that differs only in case joins the value to the first spelling with a comma,
  // as repeated request headers do.
  json.Headers().Set("content-type", "charset=utf-8");
  json.AppendBody("{\"a\": 1}");
  EXPECT_EQ(json.Head(), "HTTP/1.1 200 OK\r\nContent-Type: application/json,charset=utf-8\r\n\r\n");
  EXPECT_EQ(json.Serialize(), json.Head() + "{\"a\": 1}");
}

// Each test gets a directory under the gtest temp dir, named after the process id, and removes it
// afterwards.
class ResponseFile : public testing::Test {
 protected:
  void SetUp() override {
    _dir = std::filesystem::path(testing::TempDir()) / ("http-response-" + std::to_string(getpid()));
    std::filesystem::create_directories(_dir);
  }
  void TearDown() override { std::filesystem::remove_all(_dir); }

  std::string Write(const std::string& name, const std::string& content) {
    auto path = _dir / name;
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
  }

  std::filesystem::path _dir;
};

// The content begins with a NUL and ends with byte 0xFF, to show the file passes through
// unchanged. The upper-case .HTML extension still yields text/html.
TEST_F(ResponseFile, ServesFileWithStandardHeaders) {
  std::string content(3000, 'x');
  content[0] = '\0';
  content[2999] = '\xFF';
  std::string path = Write("page.HTML", content);

  std::time_t before = std::time(nullptr);
  Response response(nullptr, nullptr, path, "", nullptr);
  std::time_t after = std::time(nullptr);
  EXPECT_EQ(response.GetStatus().Code(), 200);
  std::string date = response.Headers().Get("Date");
  ExpectCurrentDate(date, before, after);
  // Serialize reads the file itself, yet Body stays empty below.
  EXPECT_EQ(response.Serialize(), StandardHead("HTTP/1.1 200 OK", date, "text/html", 3000) + content);
  // The file stays on disk until it is sent, read then in pieces.
  EXPECT_TRUE(response.Body().empty());
  EXPECT_EQ(response.BodyFile(), path);
  std::string pieces;
  size_t largest = 0;
  // With pieces of at most 1024 bytes, the 3000-byte file arrives as 1024, 1024 and 952 bytes.
  EXPECT_TRUE(ReadBodyFile(response, 1024, [&](std::span<const uint8_t> piece) {
    pieces.append(piece.begin(), piece.end());
    largest = std::max(largest, piece.size());
    return true;
  }));
  EXPECT_EQ(pieces, content);
  EXPECT_EQ(largest, 1024u);
  // A file that shrank after the answer was made is never passed off as whole.
  std::filesystem::resize_file(path, 2000);
  EXPECT_FALSE(ReadBodyFile(response, 1024, [](std::span<const uint8_t>) { return true; }));
  // Once the file no longer matches its announced length, Serialize yields the head alone.
  EXPECT_EQ(response.Serialize(), response.Head());

  // A non-empty charset argument is appended after a semicolon. An unknown extension falls back to
  // text/plain, and an empty file gives length 0.
  Response withCharset(nullptr, nullptr, Write("notes.txt", "n"), "iso-8859-1", nullptr);
  EXPECT_EQ(withCharset.Headers().Get("Content-Type"), "text/plain; iso-8859-1");
  Response unknown(nullptr, nullptr, Write("blob.nosuchext", ""), "", nullptr);
  EXPECT_EQ(unknown.Headers().Get("Content-Type"), "text/plain");
  EXPECT_EQ(unknown.Headers().Get("Content-Length"), "0");
  EXPECT_TRUE(unknown.Body().empty());
}

// A missing path and a directory both fall back to the 404 page, which is filled with the
// request's URI rather than the path on disk. The length 18 is "missing " (8 bytes) plus
// "/gone.html" (10 bytes).
TEST_F(ResponseFile, MissingFileOrFolderGivesNotFoundPage) {
  Request request(nullptr, std::string_view("GET /gone.html HTTP/1.1\r\n\r\n"));
  ServerContext context;
  context.notFoundPage = "missing %URI%";
  Response missing(nullptr, &request, (_dir / "gone.html").string(), "", &context);
  EXPECT_EQ(missing.Serialize(),
            "HTTP/1.1 404 Not Found\r\nContent-Type: text/html; utf-8\r\nContent-Length: 18\r\n\r\n"
            "missing /gone.html");
  Response folder(nullptr, &request, _dir.string(), "", &context);
  EXPECT_EQ(folder.GetStatus().Code(), 404);
  EXPECT_EQ(BodyText(folder), "missing /gone.html");
}

// Skipped for root, since file permissions do not stop it. A file that exists but cannot be read
// gives the 400 page, which carries no Date header.
TEST_F(ResponseFile, UnreadableFileGivesBadRequestPage) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  std::string path = Write("secret.txt", "s");
  std::filesystem::permissions(path, std::filesystem::perms::none);
  ServerContext context;
  context.badRequestPage = "bad %CODE%";
  Response response(nullptr, nullptr, path, "", &context);
  EXPECT_EQ(response.GetStatus().Code(), 400);
  EXPECT_EQ(BodyText(response), "bad 400");
  EXPECT_EQ(response.Headers().Get("Date"), "");
}

// The desktop toolkit switches the C locale to the user's; the Date header
// must keep the English names of HTTP.
class NonEnglishLocale : public testing::Test {
 protected:
  // Takes the first locale in the list that setlocale accepts. If none is installed, setup fails
  // rather than letting the test pass without a non-English locale.
  void SetUp() override {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "it_IT.UTF-8", "es_ES.UTF-8"}) {
      if (std::setlocale(LC_ALL, name) != nullptr) {
        _locale = name;
        break;
      }
    }
    ASSERT_FALSE(_locale.empty()) << "no non-English locale installed (package locales-all)";
    // The locale really names December differently.
    std::tm december{};
    // Month 11 and weekday 1 are December and Monday. If strftime still writes "Mon Dec", the
    // locale would prove nothing, so setup fails.
    december.tm_mon = 11;
    december.tm_wday = 1;
    char month[32];
    std::strftime(month, sizeof month, "%a %b", &december);
    ASSERT_STRNE(month, "Mon Dec") << _locale;
  }
  // Restores the C locale so later tests in the process format as before.
  void TearDown() override { std::setlocale(LC_ALL, "C"); }

  std::string _locale;
};

TEST_F(NonEnglishLocale, DateUsesEnglishNames) {
  // The cases cover the epoch, a leap day and a moment beyond the 32-bit range of time_t.
  const std::pair<std::time_t, const char*> cases[] = {
      {784111777, "Sun, 06 Nov 1994 08:49:37 GMT"},
      {0, "Thu, 01 Jan 1970 00:00:00 GMT"},
      {951782400, "Tue, 29 Feb 2000 00:00:00 GMT"},
      {1797292799, "Mon, 14 Dec 2026 23:59:59 GMT"},
      {4102444799, "Thu, 31 Dec 2099 23:59:59 GMT"},
  };
  for (const auto& [time, text] : cases) EXPECT_EQ(FormatHttpDate(time), text) << _locale;

  // A real response made under the switched locale must carry the same English form.
  std::time_t before = std::time(nullptr);
  Response response(nullptr, nullptr, 200, nullptr);
  response.SetContent("x", "text/plain");
  ExpectCurrentDate(response.Headers().Get("Date"), before, std::time(nullptr));
}

}  // namespace
}  // namespace http
