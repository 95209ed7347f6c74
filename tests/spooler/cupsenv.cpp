#include "cupsenv.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace vnttest {

namespace {

std::string Script() {
  const char* source = std::getenv("VNT_SOURCE_DIR");
  return std::string(source ? source : ".") + "/scripts/testenv/cupsd.sh";
}

}  // namespace

void CupsEnvironment::SetUp() {
  char pattern[] = "/tmp/vnt-cups.XXXXXX";
  if (!mkdtemp(pattern)) {
    ADD_FAILURE() << "no temporary folder for cupsd";
    return;
  }
  _dir = pattern;
  std::string command = "bash '" + Script() + "' start '" + _dir + "' " + _extraOption;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) {
    ADD_FAILURE() << "cannot run " << command;
    return;
  }
  char line[4096];
  while (fgets(line, sizeof(line), pipe.get())) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    size_t eq = text.find('=');
    if (eq == std::string::npos) continue;
    std::string key = text.substr(0, eq);
    std::string value = text.substr(eq + 1);
    if (key == "VNT_CUPS_JOBS") s_jobsDir = value;
    setenv(key.c_str(), value.c_str(), 1);
  }
  if (pclose(pipe.release()) != 0) {
    ADD_FAILURE() << "the private cupsd did not start (" << command << ")";
    return;
  }
  setenv("HOME", (_dir + "/client").c_str(), 1);
  unsetenv("LPDEST");
  unsetenv("PRINTER");
  s_ready = true;
}

void CupsEnvironment::TearDown() {
  if (_dir.empty()) return;
  std::system(("bash '" + Script() + "' stop '" + _dir + "'").c_str());
  std::error_code ignored;
  std::filesystem::remove_all(_dir, ignored);
  s_ready = false;
}

int CupsEnvironment::Run(const std::string& command) {
  int status = std::system((command + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace vnttest
