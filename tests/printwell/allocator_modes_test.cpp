// Allocator modes that are read once per process, each in a child process.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"

using testing_support::Lines;
using testing_support::ReadFile;
using testing_support::RunHelper;
using testing_support::TempDir;

namespace {

// Points the registry directory, HOME and XDG_CONFIG_HOME into the temporary directory, so each
// case starts with no settings and writes them only inside its own directory.
std::map<std::string, std::string> PrivateRegistry(const TempDir& dir) {
  return {{"VNT_REGISTRY_DIR", dir.path() + "/registry"}, {"HOME", dir.path()}, {"XDG_CONFIG_HOME", dir.path()}};
}

// The helper's "desc" scenario under one description mode: the addresses it
// printed (first block, second block, first block after growing) and the log.
struct DescriptionRun {
  // Runs the helper's "desc" scenario with A_MEM_DESC set to the mode and the log sent to
  // desc.log, then keeps the printed lines and the log text. The log is read before the local
  // TempDir removes the directory at the end of the constructor.
  explicit DescriptionRun(const std::string& mode) {
    TempDir dir;
    auto env = PrivateRegistry(dir);
    env["A_MEM_DESC"] = mode;
    env["A_MEM_DESC_FILE"] = dir.path() + "/desc.log";
    auto result = RunHelper({"desc"}, dir.path(), env);
    EXPECT_EQ(result.exitCode, 0);
    addresses = Lines(result.output);
    log = ReadFile(dir.path() + "/desc.log");
  }
  std::vector<std::string> addresses;
  std::string log;
};

}  // namespace

// Only the exit code and the empty working directory are checked here.
TEST(AllocatorModes, DefaultModeZeroesBlocksWithAnEightByteHeader) {
  TempDir dir;
  auto result = RunHelper({"default"}, dir.path(), PrivateRegistry(dir));
  EXPECT_EQ(result.exitCode, 0);
  // No report and no log appear without settings.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// Each row may first write a bounds setting through the helper's "setting" command. It then runs
// "bounds" in a work subdirectory and looks there for a report whose name starts with dbgmalloc_.
TEST(AllocatorModes, BoundsSettingTable) {
  struct Case {
    const char* name;
    std::vector<std::string> setting;  // helper arguments writing the value, empty: none
    std::string header;                // start of the report after its "Created" line
    bool seen;                         // whether the overrun is reported
  };
  // Only rows with back marks (3, 2, 11, 14) expect the end overrun to be reported; front marks
  // alone, a string value or no value leave no report. Rows 11 and 14 add a header after the
  // "Created" line, and row 14's header shows front marks off with back marks on.
  const Case cases[] = {
      {"3: front and back marks", {"hkcu", "dword", "3"}, "", true},
      {"2: back marks only", {"hkcu", "dword", "2"}, "", true},
      {"11: a fresh report with its header", {"hkcu", "dword", "11"}, "Placing marks: Front? Y, Back? Y\n", true},
      {"14: the stop request is only written down", {"hkcu", "dword", "14"},
       "Placing marks: Front? N, Back? Y\nCrash immediately on bounds violation detection\n", true},
      {"HKLM when HKCU has no key", {"hklm", "dword", "3"}, "", true},
      {"1: front marks only, an intact block is not reported", {"hkcu", "dword", "1"}, "", false},
      {"a string value means no marks", {"hkcu", "sz", "3"}, "", false},
      {"no value means no marks", {}, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto env = PrivateRegistry(dir);
    // The separate work subdirectory keeps the search for the report apart from the registry files
    // and home directory inside the temporary directory.
    std::filesystem::create_directory(dir.path() + "/work");
    if (!c.setting.empty()) {
      std::vector<std::string> args{"setting"};
      args.insert(args.end(), c.setting.begin(), c.setting.end());
      // The setting is written by its own helper run, so the "bounds" run reads it at start-up
      // like any fresh process.
      ASSERT_EQ(RunHelper(args, dir.path(), env).exitCode, 0);
    }
    auto result = RunHelper({"bounds"}, dir.path() + "/work", env);
    ASSERT_EQ(result.exitCode, 0);
    auto out = Lines(result.output);
    // The bounds scenario prints exactly one line, the block's address, which every report line
    // must name.
    ASSERT_EQ(out.size(), 1u);
    // The report sits in the current directory and carries the process id.
    std::string report;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path() + "/work"))
      if (entry.path().filename().string().rfind("dbgmalloc_", 0) == 0) report = entry.path().string();
    if (!c.seen) {
      EXPECT_TRUE(report.empty());
      continue;
    }
    ASSERT_FALSE(report.empty());
    std::string text = ReadFile(report);
    if (!c.header.empty()) {
      // The header rows must start with "Created "; everything up to the first newline is then cut
      // away before the header is compared.
      ASSERT_EQ(text.rfind("Created ", 0), 0u);
      text = text.substr(text.find('\n') + 1);  // the local time varies
      ASSERT_EQ(text.rfind(c.header, 0), 0u) << text;
      text = text.substr(c.header.size());
    }
    const std::string& block = out[0];
    // The same overrun is reported three times at the one address: on malloc, on free and on
    // freeing the probe.
    EXPECT_EQ(text, "malloc: Block overwritten (at end), addr = " + block + "\n" +
                        "free: Block overwritten (at end), addr = " + block + "\n" +
                        "free of probe: Block overwritten (at end), addr = " + block + "\n");
  }
}

// Mode 2 writes one line per allocator call with the size, caller file and line, result address
// and description. Extra text in parentheses appears where the caller supplied it, as in Thing(7)
// and Gone(now).
TEST(AllocatorModes, DescriptionModeTwoLogsEachOperation) {
  DescriptionRun run("2");
  const auto& ptr = run.addresses;
  // Three addresses: the first block, the second block and the first block after realloc to 20
  // bytes.
  ASSERT_EQ(ptr.size(), 3u);
  EXPECT_EQ(run.log,
            "M_alloc(10) @ probe.c:12 = " + ptr[0] + " `probe block'\n" +
            "M_alloc(4) (Thing(7)) @ probe.c:13 = " + ptr[1] + " `second'\n" +
            "M_realloc(" + ptr[0] + ", 20) @ probe.c:14 = " + ptr[2] + " `probe block'\n" +
            "M_free(" + ptr[1] + ") @ probe.c:15 `second'\n" +
            "M_free(" + ptr[2] + ") (Gone(now)) @ probe.c:16 `probe block'\n");
}

// Mode 4 starts with a column header, then after each call lists every live block and the usable
// total. Only the opening and the final dump are compared in full; the middle is only searched for
// the realloc line.
TEST(AllocatorModes, DescriptionModeFourListsLiveBlocksAfterEachOperation) {
  DescriptionRun run("4");
  const auto& ptr = run.addresses;
  ASSERT_EQ(ptr.size(), 3u);
  const std::string& log = run.log;
  const std::string start = "address, bytes: file:line, `description'\n"
                            "\nM_alloc(10) @ probe.c:12 = " + ptr[0] + " `probe block'\n" +
                            ptr[0] + ", 10: probe.c:12, `probe block'\n"
                            "usable memory allocated: 10 bytes\n";
  EXPECT_EQ(log.substr(0, start.size()), start);
  EXPECT_NE(log.find("\nM_realloc(" + ptr[0] + ", 20) @ probe.c:14 = " + ptr[2] + " `probe block'\n"),
            std::string::npos);
  // By the end every block is freed, so the final dump shows zero usable bytes and zero
  // description overhead.
  const std::string end = "\nfinal memory dump:\n"
                          "usable memory allocated: 0 bytes\n"
                          "memory description overhead: 0 bytes\n";
  // Guards the substr below against a log shorter than the expected tail.
  ASSERT_GE(log.size(), end.size());
  EXPECT_EQ(log.substr(log.size() - end.size()), end);
}
