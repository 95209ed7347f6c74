/*
 * Starts the helper binary found beside the running test executable in a child process with a
 * chosen working directory and environment, collecting its standard output and turning its wait
 * status into one exit code. The environment is rebuilt from the parent's, minus the library's own
 * variables and any key the caller overrides. TempDir makes a private directory with mkdtemp and
 * deletes it recursively on destruction. ReadFile and Lines are the small readers the tests use on
 * reports, logs and helper output.
 */
#include "child_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace testing_support {

namespace {

// Variables the library reads. They are always removed from the inherited environment, so a child
// sees one only when the caller's env sets it.
constexpr const char* kLibraryVariables[] = {"APRINTWELL_TRACE", "TEMP", "A_MEM_DESC", "A_MEM_DESC_FILE",
                                             "TRACE", "A_DEBUG"};

// Resolves /proc/self/exe, so the helper must sit in the same directory as the test binary, and
// this works only where /proc is mounted.
std::string HelperPath() {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "printwell_helper").string();
}

}  // namespace

ChildResult RunHelper(const std::vector<std::string>& args, const std::string& cwd,
                      const std::map<std::string, std::string>& env) {
  // An inherited entry is dropped when env overrides its key or when it is one of the library's
  // variables. The env entries are appended afterwards, so no key appears twice.
  std::vector<std::string> envText;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    std::string key = entry.substr(0, entry.find('='));
    bool drop = env.count(key) != 0;
    for (const char* name : kLibraryVariables) drop = drop || key == name;
    if (!drop) envText.push_back(entry);
  }
  for (const auto& [key, value] : env) envText.push_back(key + "=" + value);
  std::vector<char*> envp;
  // envp and argv hold pointers into envText and argText, so those vectors must not grow once the
  // pointers are taken.
  for (auto& entry : envText) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string helper = HelperPath();
  std::vector<std::string> argText{helper};
  argText.insert(argText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : argText) argv.push_back(arg.data());
  argv.push_back(nullptr);

  int pipeFds[2];
  ChildResult result;
  // If the pipe cannot be made, the result keeps exitCode -1 and empty output.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return result;
  pid_t pid = fork();
  if (pid == 0) {
    // O_CLOEXEC closes both pipe ends at execve, but the dup2 copy on stdout does not carry the
    // flag, so the helper writes into the pipe.
    dup2(pipeFds[1], STDOUT_FILENO);
    // Exit 126 marks a failed chdir and 127 a failed execve, both distinct from the helper's own
    // codes in the tests' checks.
    if (chdir(cwd.c_str()) != 0) _exit(126);
    execve(helper.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // Closing the parent's write end lets read reach end of file once the child exits; with it open
  // the loop would never end.
  close(pipeFds[1]);
  char buffer[4096];
  ssize_t n;
  while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, static_cast<size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal is reported as 128 plus the signal number, as shells do.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "printwell-test-XXXXXX").string();
  // mkdtemp rewrites the XXXXXX in place. On failure the path stays empty and the destructor
  // removes nothing.
  char* made = mkdtemp(pattern.data());
  _path = made ? made : "";
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Removal errors go into an error_code, so the destructor never throws.
  if (!_path.empty()) std::filesystem::remove_all(_path, ignored);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  // Binary mode with rdbuf copies the bytes unchanged; a file that cannot be opened yields an
  // empty string.
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

}  // namespace testing_support
