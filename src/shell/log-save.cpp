/*
 * Adds the log view's text to a chosen file by reading the whole file, splitting it into lines,
 * adding the text and rewriting everything with CR LF endings.
 */
#include "shell/log-save.h"

#include <fstream>
#include <iterator>
#include <vector>

namespace ui {
namespace {

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // CR, LF and CR LF each end one line: "a\r\nb\n\nc" gives "a", "b", "" and "c"; a last line
    // with no ending is kept.
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.emplace_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

}  // namespace

SaveLogResult SaveLogToFile(const std::string& path, std::string_view text) {
  std::string existing;
  {
    std::ifstream in(path, std::ios::binary);
    if (in) {
      existing.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else {
      // Append mode creates a missing file without truncating one that exists.
      std::ofstream create(path, std::ios::binary | std::ios::app);
      if (!create) return SaveLogResult::kOpenFailed;
    }
  }
  std::string_view old = existing;
  if (old.starts_with("\xEF\xBB\xBF")) old.remove_prefix(3);
  std::vector<std::string> lines = SplitLines(old);
  // The text stays one entry even when it holds line breaks; it is written as is, then CR LF.
  lines.emplace_back(text);

  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return SaveLogResult::kWriteFailed;
  for (const std::string& line : lines) out << line << "\r\n";
  out.flush();
  return out ? SaveLogResult::kSaved : SaveLogResult::kWriteFailed;
}

}  // namespace ui
