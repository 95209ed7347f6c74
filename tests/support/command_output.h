// What a shell command writes to its standard output, for tests that read
// files back with outside tools (poppler's pdfinfo, pdftotext, ...).
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace testsupport {

// The command's standard output; "" when it fails to start.
inline std::string CommandOutput(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return {};
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) out.append(buffer, n);
  return out;
}

}  // namespace testsupport
