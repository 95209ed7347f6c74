// A private temporary folder for one test, removed at the end.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

class TestDir {
 public:
  TestDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vnt-exec-XXXXXX").string();
    _path = mkdtemp(pattern.data());
  }
  ~TestDir() {
    std::error_code ignored;
    std::filesystem::remove_all(_path, ignored);
  }
  const std::string& path() const { return _path; }
  std::string operator/(const std::string& name) const { return _path + "/" + name; }

  // Writes a file; `executable` makes it a script.
  std::string Write(const std::string& name, const std::string& text, bool executable = false) const {
    std::string file = *this / name;
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    std::ofstream(file) << text;
    if (executable) chmod(file.c_str(), 0755);
    return file;
  }

  static std::string Read(const std::string& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Waits (bounded) for a file that a child writes.
  // What a child process writes to `file`, once it reads as `expected` (a
  // writer may have created the file and not yet written it); after 10 s,
  // whatever is there.
  static std::string WaitFor(const std::string& file, const std::string& expected) {
    std::string text;
    for (int i = 0; i < 1000; ++i) {
      text = Read(file);
      if (text == expected) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return text;
  }

 private:
  std::string _path;
};

// A script that writes each of its arguments on a line of `out`.
inline std::string WriteArgDump(const TestDir& dir, const std::string& name, const std::string& out) {
  return dir.Write(name, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + out + "'\n", true);
}
