// Runs the printwell test helper in a child process, for settings that the
// library reads once per process (allocator modes, the trace switch).
#pragma once

#include <map>
#include <string>
#include <vector>

namespace testing_support {

struct ChildResult {
  int exitCode = -1;
  std::string output;  // standard output
};

// Runs the helper next to the test binary with args, in directory cwd. The
// child inherits the environment without the library's own variables, then
// gets `env` (an empty value sets the variable to "", a missing key unsets).
ChildResult RunHelper(const std::vector<std::string>& args, const std::string& cwd,
                      const std::map<std::string, std::string>& env);

// A private temporary directory, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return _path; }

 private:
  std::string _path;
};

std::string ReadFile(const std::string& path);
std::vector<std::string> Lines(const std::string& text);

}  // namespace testing_support
