// The plain HTTP paths of the program: the probe that finds it, the stop and
// restart requests of the command line, and files of the current folder.
#pragma once

#include <string>
#include <string_view>

#include "http/request.h"
#include "http/response.h"

namespace http {
class Connection;
struct ServerContext;
}  // namespace http

// What an answered request asks of the program beside its answer.
enum class PathAction { kNone, kStop, kRestart };

// True when the request carries what browsers add to every request (Origin,
// Referer or a Sec-Fetch-* header). A web page must not stop or restart the
// program; the command line's own requests carry none of them.
bool rurIsBrowserRequest(const http::Request& request);

// Letters, digits, "_", "$" and "." only, and not empty.
bool rurIsCallbackName(std::string_view name);

// "<callback>({ "VntDesktop": {"version": "<version>"} });"
std::string rurProbeBody(std::string_view callback);

// The file that "/rur_file/<name>" names below `folder`, or false when the
// name is empty, absolute, climbs out with "..", or resolves (through
// symbolic links) to a place outside the folder. A name that does not exist
// resolves to its plain path (answered 404 by the file response).
bool rurResolveServedFile(const std::string& folder, std::string_view name, std::string* path);

// A 200 (or other status) answer with the cross-origin headers of the probe
// and the text body.
http::Response rurTextResponse(http::Connection* connection, const http::Request* request, int status,
                               std::string_view body, std::string_view contentType);

// The answer to a plain request, and what the program must do after sending it.
http::Response rurAnswerRequest(http::Connection* connection, const http::Request& request,
                                const http::ServerContext* context, PathAction* action);
