/*
 * Supplies the built-in 400 and 404 templates and the ServerContext defaults: a loopback host,
 * four default documents and the current directory as root. MakePage builds each template once
 * into a function-local static, and the constructor copies both into the context's own strings.
 */
#include "http/server-context.h"

#include <filesystem>
#include <system_error>

namespace http {

namespace {

// One-line XHTML page with tabs between the elements; the server fills in
// %METHOD% and %URI% (HTML-escaped).
std::string MakePage(const std::string& title, const std::string& explanation) {
  // The title appears in both <title> and <h1>. %METHOD% and %URI% stay literal for the response
  // code to fill in; the page holds no %CODE% or %DESCRIPTION% placeholder.
  return "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
         "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\t"
         "<html xmlns=\"http://www.w3.org/1999/xhtml\">\t<head>\t<title>" +
         title +
         "</title>\t<style type=\"text/css\">* { font-family: Arial, Helvetica, sans-serif; } "
         "h1 { color: #039; } p { color: #333; } hr { color:#36c; }</style>\t</head>\t<body>\t<h1>" +
         title + "</h1>\t<hr />\t<p>" + explanation +
         "</p>\t<div style=\"border: 1px solid #ccc\">\t<dl>\t<dt>Method</dt>\t<dd>%METHOD%</dd>\t"
         "<dt>Requested URI</dt>\t<dd>%URI%</dd>\t</dl>\t</div>\t</body>\t</html>";
}

}  // namespace

const std::string& DefaultBadRequestPage() {
  // Initialized on the first call and returned by reference, so every caller sees the same string.
  static const std::string page =
      MakePage("400 - Bad Request", "The request could not be understood by the server due to malformed syntax.");
  return page;
}

const std::string& DefaultNotFoundPage() {
  static const std::string page =
      MakePage("404 - Not Found", "The server has not found anything matching the Request-URI.");
  return page;
}

ServerContext::ServerContext()
    : host("127.0.0.1"),
      defaultDocuments{"index.htm", "index.html", "default.htm", "default.html"},
      badRequestPage(DefaultBadRequestPage()),
      notFoundPage(DefaultNotFoundPage()) {
  // The error_code overload does not throw; when the current directory cannot be read, root stays
  // empty.
  std::error_code error;
  auto current = std::filesystem::current_path(error);
  if (!error) root = current.string();
}

}  // namespace http
