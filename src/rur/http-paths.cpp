/*
 * Answers the bridge's local HTTP paths: restart and stop commands, a JSONP probe reporting the
 * version, and files under the current directory below "/rur_file". rurAnswerRequest picks the
 * path by exact URI or prefix, and reports a restart or stop through *action rather than acting on
 * it. The helpers refuse browser-sent commands, foreign Host names, unsafe callback names and file
 * names that would leave the served folder. Every text answer carries the same cross-origin and
 * nosniff headers.
 */
#include "rur/http-paths.h"

#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <filesystem>

#include "rur/platform-text.h"
#include "util/log.h"

namespace {

constexpr std::string_view kFilePrefix = "/rur_file";

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && http::EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

bool IsAbsoluteName(std::string_view name) {
  if (name.empty()) return false;
  if (name[0] == '/' || name[0] == '\\') return true;
  // A drive-letter form such as "C:x" counts as absolute, as do names starting with either slash.
  return name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]));
}

bool HasParentSegment(std::string_view name) {
  size_t start = 0;
  // The loop runs once past the last separator so the final segment is checked too. "a/../b" and
  // "a\\..\\b" both return true; "a..b" does not.
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

// Browsers name the address the page used in Host; a page on a foreign name
// that resolves to our address (DNS rebinding) must not read our files. No
// Host at all is a plain client, not a browser.
bool IsLoopbackHost(std::string_view host) {
  if (host.empty()) return true;
  if (host.front() == '[') {
    // "[::1]:8080" keeps "[::1]". A "[" with no "]" yields an empty name, which matches none of
    // the loopback names.
    host = host.substr(0, host.find(']') + 1);
  } else {
    host = host.substr(0, host.find(':'));
  }
  // "localhost:80" is cut to "localhost", which is matched without regard to case.
  return host == "127.0.0.1" || host == "[::1]" || http::EqualsNoCase(host, "localhost");
}

std::string CurrentFolder() {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::current_path(error);
  return error ? std::string(".") : folder.string();
}

}  // namespace

bool rurIsBrowserRequest(const http::Request& request) {
  for (const http::Field& header : request.Headers()) {
    if (http::EqualsNoCase(header.name, "Origin") || http::EqualsNoCase(header.name, "Referer") ||
        StartsWithNoCase(header.name, "Sec-Fetch-"))
      return true;
  }
  return false;
}

bool rurIsCallbackName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '$' && c != '.') return false;
  return true;
}

std::string rurProbeBody(std::string_view callback) {
  std::string body(callback);
  body += "({ \"VntDesktop\": {\"version\": \"";
  body += rurVersionText();
  body += "\"} });";
  return body;
}

bool rurResolveServedFile(const std::string& folder, std::string_view name, std::string* path) {
  if (name.empty() || IsAbsoluteName(name) || HasParentSegment(name)) return false;
  std::error_code error;
  std::filesystem::path base = std::filesystem::canonical(folder, error);
  if (error) return false;
  std::filesystem::path wanted = base / std::filesystem::path(std::string(name));
  // symlink_status looks at the link itself. A dangling link therefore counts as present, and the
  // canonical call that follows fails and refuses it.
  if (!std::filesystem::exists(std::filesystem::symlink_status(wanted, error))) {
    *path = wanted.string();  // missing: the file answer says 404
    return true;
  }
  std::filesystem::path real = std::filesystem::canonical(wanted, error);
  if (error) return false;
  // The canonical target must have the whole base folder as a prefix plus at least one more
  // component. This refuses the folder itself and anything a link leads outside it.
  auto [baseEnd, realAt] = std::mismatch(base.begin(), base.end(), real.begin(), real.end());
  if (baseEnd != base.end() || realAt == real.end()) return false;
  *path = real.string();
  return true;
}

http::Response rurTextResponse(http::Connection* connection, const http::Request* request, int status,
                               std::string_view body, std::string_view contentType) {
  http::Response response(connection, request, http::Status(status), nullptr);
  http::HeaderArray& headers = response.Headers();
  headers.Set("Access-Control-Allow-Origin", "*");
  headers.Set("Access-Control-Allow-Methods", "POST, GET");
  headers.Set("Access-Control-Max-Age", "1000");
  headers.Set("Access-Control-Allow-Headers", "X-Requested-With");
  headers.Set("X-Content-Type-Options", "nosniff");
  headers.Set("Content-Type", contentType);
  headers.Set("Content-Length", std::to_string(body.size()));
  response.AppendBody(body);
  return response;
}

http::Response rurAnswerRequest(http::Connection* connection, const http::Request& request,
                                const http::ServerContext* context, PathAction* action) {
  *action = PathAction::kNone;
  const std::string& uri = request.Uri();
  // Requests carrying browser headers cannot restart or stop the bridge, so a web page cannot
  // trigger these commands.
  if (uri == "/rur_restart" || uri == "/rur_stop") {
    if (rurIsBrowserRequest(request)) {
      VNT_LOG_WARNING("Refused %s from a web page", uri.c_str());
      return rurTextResponse(connection, &request, http::Status::kForbidden, "forbidden", "text/plain");
    }
    bool restart = uri == "/rur_restart";
    *action = restart ? PathAction::kRestart : PathAction::kStop;
    VNT_LOG_DEBUG(restart ? "Forced restart requirement" : "Forced stop requirement");
    return rurTextResponse(connection, &request, http::Status::kOk, "ok", "text/plain");
  }
  if (uri == "/rur_probe") {
    const std::string& method = request.Method();
    std::string callback = request.Query().Get("jsoncallback");
    // jsoncallback takes precedence; callback is used only when the first is missing or empty.
    if (callback.empty()) callback = request.Query().Get("callback");
    if ((method != "GET" && method != "POST") || !rurIsCallbackName(callback))
      return http::Response(connection, &request, http::Status::kBadRequest, context);
    return rurTextResponse(connection, &request, http::Status::kOk, rurProbeBody(callback), "text/javascript");
  }
  // The prefix test is case-sensitive and needs no "/" after it, so "/rur_file/a.txt" and
  // "/rur_filea.txt" both ask for "a.txt".
  if (uri.compare(0, kFilePrefix.size(), kFilePrefix) == 0) {
    if (!IsLoopbackHost(request.Headers().Get("Host"))) {
      VNT_LOG_WARNING("Refused %s for a foreign host name", uri.c_str());
      return rurTextResponse(connection, &request, http::Status::kForbidden, "forbidden", "text/plain");
    }
    std::string folder = CurrentFolder();
    VNT_LOG_DEBUG("Retrive file in: %s", folder.c_str());
    std::string_view name = std::string_view(uri).substr(kFilePrefix.size());
    if (!name.empty() && name.front() == '/') name.remove_prefix(1);
    std::string path;
    if (!rurResolveServedFile(folder, name, &path))
      return http::Response(connection, &request, http::Status::kNotFound, context);
    return http::Response(connection, &request, path, "", context);
  }
  return http::Response(connection, &request, http::Status::kBadRequest, context);
}
