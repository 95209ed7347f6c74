/*
 * Drives the WinHelp service handler with show requests and checks what a shell-script viewer
 * named xchm receives. SetUp makes a temporary folder whose bin holds the script, which writes
 * each argument on its own line to a temporary file and renames it to argv; that bin becomes the
 * whole PATH, and TearDown restores PATH and deletes the folder. Show encodes the file name, a
 * 16-bit command and an optional 32-bit data word. Received waits for argv, reads it and deletes
 * it, so the next row waits for a fresh run.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "protocol/protocol-winhelp.h"
#include "tests/support/service_request.h"

namespace fs = std::filesystem;

namespace {

const std::string kTrue = Z("{\"response\": true}");
const std::string kFalse = Z("{\"response\": false}");

// A stand-in viewer on PATH that writes its arguments, one a line, to a file.
class RecordingViewer : public testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/vnt-help-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    _dir = dir;
    _record = _dir / "argv";
    fs::create_directory(_dir / "bin");
    std::ofstream script(_dir / "bin" / "xchm");
    // The rename makes argv appear only once it is complete, so Received never reads half a list.
    script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " << _record << ".tmp\n/bin/mv "
           << _record << ".tmp " << _record << "\n";
    script.close();
    chmod((_dir / "bin" / "xchm").c_str(), 0755);
    _oldPath = std::getenv("PATH");
    setenv("PATH", (_dir / "bin").c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", _oldPath.c_str(), 1);
    fs::remove_all(_dir);
  }

  // The arguments the viewer received (after its name), waiting for it.
  std::vector<std::string> Received() {
    // Polls at most 100 times, 50 ms apart, about 5 seconds; if argv never appears, the empty
    // result fails the comparison.
    for (int i = 0; i < 100 && !fs::exists(_record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream in(_record);
    std::vector<std::string> args;
    for (std::string line; std::getline(in, line);) args.push_back(line);
    fs::remove(_record);
    return args;
  }

  fs::path _dir, _record;
  std::string _oldPath;
};

std::optional<std::string> Show(const std::string& file, uint16_t command, std::optional<uint32_t> data) {
  ServiceRequest request(kHelpShow);
  request.S(file).U16(command);
  if (data) request.U32(*data);
  return request.Send(rurWinHelpHandler);
}

}  // namespace

TEST_F(RecordingViewer, ViewerGetsAnArgumentArray) {
  const std::string cwd = fs::current_path().string();
  struct Row {
    const char* what;
    std::string file;
    uint16_t command;
    std::optional<uint32_t> data;
    std::vector<std::string> argv;
  };
  // 0xFFFFFFFF arrives as --contextid=-1, so the data word is read as signed. Command 0 drops the
  // data. A drive letter is removed and backslashes become slashes, and a relative name is
  // resolved against the current folder.
  const Row rows[] = {
      {"topic of a map id", "/doc/manual.chm", 1, 1001, {"--contextid=1001", "/doc/manual.chm"}},
      {"negative map id", "/doc/manual.chm", 1, 0xFFFFFFFF, {"--contextid=-1", "/doc/manual.chm"}},
      {"no data: map id 0", "/doc/manual.chm", 1, std::nullopt, {"--contextid=0", "/doc/manual.chm"}},
      {"start page ignores the data", "/doc/manual.chm", 0, 1001, {"/doc/manual.chm"}},
      {"drive and backslashes", "C:\\doc\\my manual.chm", 2, 0, {"/doc/my manual.chm"}},
      {"quote and blanks stay one argument", "/doc/a\" b --x.chm", 0, 0, {"/doc/a\" b --x.chm"}},
      {"relative to the current folder", "help.chm", 0, 0, {cwd + "/help.chm"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(Show(row.file, row.command, row.data), kTrue);
    EXPECT_EQ(Received(), row.argv);
  }
}

TEST_F(RecordingViewer, FailuresAndUnreadableRequests) {
  // An empty request and one with code 2 get no reply at all; a show request missing its file or
  // its command gets false.
  EXPECT_EQ(ServiceRequest().Send(rurWinHelpHandler), std::nullopt);
  EXPECT_EQ(ServiceRequest(2).Send(rurWinHelpHandler), std::nullopt);
  EXPECT_EQ(ServiceRequest(kHelpShow).Send(rurWinHelpHandler), kFalse);
  EXPECT_EQ(ServiceRequest(kHelpShow).S("/doc/a.chm").Send(rurWinHelpHandler), kFalse);
  EXPECT_EQ(Show("\\\\server\\share\\a.chm", 0, 0), kFalse);  // UNC paths reach no file here
  setenv("PATH", "/nonexistent", 1);
  EXPECT_EQ(Show("/doc/manual.chm", 1, 5), kFalse);  // no viewer
}
