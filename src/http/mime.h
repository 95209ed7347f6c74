// MIME types of file names, from the system's table (/etc/mime.types).
#pragma once

#include <string>
#include <string_view>

namespace http {

// The type registered for the file name's extension (case-insensitive);
// "text/plain" when there is none or the table cannot be read.
std::string MimeTypeForPath(std::string_view path);

// Looks the extension up in a table of the mime.types format at tablePath
// (for tests; MimeTypeForPath reads /etc/mime.types once).
std::string MimeTypeForPath(std::string_view path, const std::string& tablePath);

}  // namespace http
