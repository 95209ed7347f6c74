// The plain HTTP paths: probe, stop/restart refusal for web pages, files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "http/request.h"
#include "rur/http-paths.h"
#include "rur/platform-text.h"

namespace {

// Builds the request without a connection, ending the head with the blank line a parser expects.
http::Request Parse(const std::string& head) { return http::Request(nullptr, head + "\r\n\r\n"); }

// The body as it goes out (a file body read from its file).
std::string Body(const http::Response& response) { return response.Serialize().substr(response.Head().size()); }

// The probe answers JSONP: the callback name followed by the version object. jsoncallback wins
// when both are given and non-empty, and an empty one falls back to callback. A missing or
// disallowed name, such as one containing parentheses or an encoded quote, a PUT request, or an
// unknown path each give 400.
TEST(HttpPaths, ProbeTable) {
  std::string probe = std::string("({ \"VntDesktop\": {\"version\": \"") + rurVersionText() + "\"} });";
  struct Case {
    const char* head;
    int status;
    std::string body;
  } cases[] = {
      {"GET /rur_probe?jsoncallback=cb HTTP/1.1", 200, "cb" + probe},
      {"POST /rur_probe?callback=f HTTP/1.1", 200, "f" + probe},
      {"GET /rur_probe?jsoncallback=&callback=jQuery_1.$x HTTP/1.1", 200, "jQuery_1.$x" + probe},
      {"GET /rur_probe?jsoncallback=a&callback=b HTTP/1.1", 200, "a" + probe},
      {"GET /rur_probe HTTP/1.1", 400, ""},
      {"PUT /rur_probe?callback=f HTTP/1.1", 400, ""},
      {"GET /rur_probe?callback=alert(1) HTTP/1.1", 400, ""},
      {"GET /rur_probe?callback=a%22b HTTP/1.1", 400, ""},
      {"GET /anything HTTP/1.1", 400, ""},
  };
  for (const Case& c : cases) {
    http::Request request = Parse(c.head);
    // action is left uninitialised, so the kNone check relies on rurAnswerRequest writing it.
    PathAction action;
    http::Response response = rurAnswerRequest(nullptr, request, nullptr, &action);
    EXPECT_EQ(response.GetStatus().Code(), c.status) << c.head;
    EXPECT_EQ(action, PathAction::kNone);
    if (c.status == 200) {
      EXPECT_EQ(Body(response), c.body) << c.head;
      EXPECT_EQ(response.Headers().Get("Content-Type"), "text/javascript");
      EXPECT_EQ(response.Headers().Get("Access-Control-Allow-Origin"), "*");
      // Content-Length must equal the JSONP body length, for example "cb" plus the probe text.
      EXPECT_EQ(response.Headers().Get("Content-Length"), std::to_string(c.body.size()));
    }
  }
}

// Stop and restart answer "ok" and set the action only when the request carries no Origin,
// Referer, Sec-Fetch-Mode or Sec-Fetch-Dest header. Header names match in any case, and any such
// header gives 403 with kNone. A trailing slash gives 400.
TEST(HttpPaths, StopAndRestartRefusedToWebPages) {
  struct Case {
    const char* head;
    int status;
    PathAction action;
  } cases[] = {
      {"GET /rur_stop HTTP/1.1", 200, PathAction::kStop},
      {"POST /rur_stop HTTP/1.1", 200, PathAction::kStop},
      {"GET /rur_restart HTTP/1.1", 200, PathAction::kRestart},
      {"GET /rur_stop HTTP/1.1\r\nOrigin: http://evil.example", 403, PathAction::kNone},
      {"GET /rur_restart HTTP/1.1\r\nReferer: http://evil.example/", 403, PathAction::kNone},
      {"GET /rur_stop HTTP/1.1\r\nsec-fetch-mode: no-cors", 403, PathAction::kNone},
      {"GET /rur_restart HTTP/1.1\r\nSec-Fetch-Dest: image", 403, PathAction::kNone},
      {"GET /rur_stop/ HTTP/1.1", 400, PathAction::kNone},
  };
  for (const Case& c : cases) {
    http::Request request = Parse(c.head);
    PathAction action = PathAction::kNone;
    http::Response response = rurAnswerRequest(nullptr, request, nullptr, &action);
    EXPECT_EQ(response.GetStatus().Code(), c.status) << c.head;
    EXPECT_EQ(action, c.action) << c.head;
    if (c.status == 200) {
      EXPECT_EQ(Body(response), "ok");
      EXPECT_EQ(response.Headers().Get("Content-Type"), "text/plain");
    }
  }
}

class ServedFiles : public ::testing::Test {
 protected:
  // Builds www with page.htm and sub/a.txt, secret.txt beside www, and three symlinks: one to
  // secret.txt, one to the temporary root, and a relative one to sub/a.txt. The working directory
  // is then moved into www, the directory that files are served from.
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "vnt-files-XXXXXX").string();
    _root = mkdtemp(pattern.data());
    std::filesystem::create_directories(_root / "www" / "sub");
    std::ofstream(_root / "www" / "page.htm") << "<p>page</p>";
    std::ofstream(_root / "www" / "sub" / "a.txt") << "a";
    std::ofstream(_root / "secret.txt") << "secret";
    std::filesystem::create_symlink(_root / "secret.txt", _root / "www" / "out-link.txt");
    std::filesystem::create_symlink(_root, _root / "www" / "up");
    std::filesystem::create_symlink("sub/a.txt", _root / "www" / "in-link.txt");
    _old = std::filesystem::current_path();
    std::filesystem::current_path(_root / "www");
  }
  // The old directory is restored before the tree is removed, so later tests do not run in a
  // deleted directory.
  void TearDown() override {
    std::filesystem::current_path(_old);
    std::filesystem::remove_all(_root);
  }
  std::filesystem::path _root, _old;
};

// Paths that stay inside www are served, even through a symlink. "..", backslashes, links that
// lead outside, absolute paths, drive letters and a bare /rur_file all give 404, like a missing
// file.
TEST_F(ServedFiles, ServesInsideAndRefusesOutside) {
  struct Case {
    const char* uri;
    int status;
    const char* body;
  } cases[] = {
      {"/rur_file/page.htm", 200, "<p>page</p>"},
      {"/rur_file/sub/a.txt", 200, "a"},
      {"/rur_file/in-link.txt", 200, "a"},
      {"/rur_file/missing.htm", 404, nullptr},
      {"/rur_file/../secret.txt", 404, nullptr},
      {"/rur_file/sub/../../secret.txt", 404, nullptr},
      {"/rur_file/..\\secret.txt", 404, nullptr},
      {"/rur_file/out-link.txt", 404, nullptr},
      {"/rur_file/up/secret.txt", 404, nullptr},
      {"/rur_file//etc/passwd", 404, nullptr},
      {"/rur_file/C:/x.txt", 404, nullptr},
      {"/rur_file", 404, nullptr},
  };
  for (const Case& c : cases) {
    http::Request request = Parse(std::string("GET ") + c.uri + " HTTP/1.1");
    PathAction action;
    http::Response response = rurAnswerRequest(nullptr, request, nullptr, &action);
    EXPECT_EQ(response.GetStatus().Code(), c.status) << c.uri;
    if (c.body) {
      EXPECT_EQ(Body(response), c.body) << c.uri;
    }
  }
}

// A page on a name that resolves to the loopback address (DNS rebinding)
// reaches us as its own origin: its Host header tells it apart.
TEST_F(ServedFiles, OnlyLoopbackHostNamesGetFiles) {
  struct Case {
    const char* host;
    int status;
  } cases[] = {
      {"127.0.0.1:8081", 200},
      {"localhost", 200},
      {"LocalHost:8081", 200},
      {"[::1]:8081", 200},
      {"attacker.example:8081", 403},
      {"127.0.0.1.attacker.example", 403},
  };
  for (const Case& c : cases) {
    http::Request request = Parse(std::string("GET /rur_file/page.htm HTTP/1.1\r\nHost: ") + c.host);
    PathAction action;
    http::Response response = rurAnswerRequest(nullptr, request, nullptr, &action);
    EXPECT_EQ(response.GetStatus().Code(), c.status) << c.host;
  }
}

}  // namespace
