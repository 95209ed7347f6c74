// Client paths through the host-path layer, and names through the listing's
// wildcards. The input's first byte splits it into a path and a current
// folder (or a pattern and a name). An expanded path is absolute and clean
// (no "." or ".." segment, no doubled separator, no NUL), whatever came in;
// a path holding a NUL always fails with ERROR_INVALID_NAME; a wildcard
// without '*', '?' or a trailing '.' matches itself.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_quiet.h"
#include "platform/hostpath.h"
#include "platform/winerror.h"
#include "protocol/dir-listing.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietPrivateProcess();
  return 0;
}

namespace {

void CheckClean(const std::string& host) {
  if (host.empty() || host[0] != '/' || host.find('\0') != std::string::npos) std::abort();
  if (host.find("//") != std::string::npos) std::abort();
  for (size_t start = 1; start < host.size();) {
    size_t end = host.find('/', start);
    if (end == std::string::npos) end = host.size();
    std::string_view segment(host.data() + start, end - start);
    if (segment == "." || segment == "..") std::abort();
    start = end + 1;
  }
}

void Paths(std::string_view path, std::string_view currentDir) {
  std::string host = "untouched";
  win::DWORD error = win::ExpandPathTokens(path, currentDir, &host);
  if (path.find('\0') != std::string_view::npos && error != win::ERROR_INVALID_NAME) std::abort();
  if (error == win::ERROR_SUCCESS) {
    CheckClean(host);
  } else if (host != "untouched" || (error != win::ERROR_PATH_NOT_FOUND && error != win::ERROR_INVALID_NAME)) {
    std::abort();
  }
  host = "untouched";
  error = win::ToHostPath(path, &host);
  if (error == win::ERROR_SUCCESS ? host.find('\0') != std::string::npos : host != "untouched") std::abort();
}

void Wildcards(std::string_view pattern, std::string_view name) {
  MatchesWildcard(pattern, name);
  bool plain = pattern.find_first_of("*?") == std::string_view::npos && !pattern.empty() && pattern.back() != '.';
  if (plain && !MatchesWildcard(pattern, pattern)) std::abort();
  if (!MatchesWildcard("*", name)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Cursor cursor(data, size);
  uint8_t mode = cursor.Byte();
  size_t split = cursor.Byte();
  auto rest = cursor.Rest();
  std::string_view text(reinterpret_cast<const char*>(rest.data()), rest.size());
  split = std::min(split, text.size());
  std::string_view first = text.substr(0, split), second = text.substr(split);
  if (mode & 1)
    Wildcards(first, second);
  else
    Paths(second, first);
  return 0;
}
