// Saving the log view's text to a file the user chose.
#pragma once

#include <string>
#include <string_view>

namespace ui {

enum class SaveLogResult { kSaved, kOpenFailed, kWriteFailed };

// Keeps the file's lines (a UTF-8 byte-order mark is dropped), adds `text` as
// one more line and writes all of it back as UTF-8, each line ending in CR LF.
// A file that does not exist is created.
SaveLogResult SaveLogToFile(const std::string& path, std::string_view text);

}  // namespace ui
