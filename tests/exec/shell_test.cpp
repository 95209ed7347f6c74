// Opening and printing documents through stand-in applications on PATH and a
// private HOME with its own mime.types and mailcap.
#include <algorithm>
#include <cstdlib>

#include "protocol/exec.h"
#include "test_dir.h"
#include "win/shell.h"

namespace {

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    _oldHome = getenv("HOME") ? getenv("HOME") : "";
    _oldPath = getenv("PATH") ? getenv("PATH") : "";
    setenv("HOME", _dir.path().c_str(), 1);
    setenv("PATH", (_dir / "bin" + ":" + _oldPath).c_str(), 1);
    unsetenv("MAILCAPS");
    _dir.Write(".mime.types",
               "# test types\n"
               "application/x-vnt-doc\tvnt vntdoc\n"
               "application/x-vnt-noprint  vnp\n"
               "text/x-vnt-stdin vns\n");
    _dir.Write(".mailcap",
               "# test entries\n"
               "application/x-vnt-noprint; cat %s\n"
               "application/x-vnt-doc; cat %s; \\\n  print=vnt-print '%s' %t\n"
               "text/*; cat; print=vnt-print-stdin\n");
    WriteArgDump(_dir, "bin/vnt-print", _dir / "printed");
    _dir.Write("bin/vnt-print-stdin", "#!/bin/sh\ncat > '" + _dir / "printed" + "'\n", true);
    SetOpener(0);
    // The document name holds a shell command substitution and an upper-case extension; tests
    // check that no pwned file appears, which shows the name was not expanded by a shell.
    _doc = _dir.Write("my doc $(touch pwned).VNT", "content");
  }
  void TearDown() override {
    setenv("HOME", _oldHome.c_str(), 1);
    setenv("PATH", _oldPath.c_str(), 1);
  }
  // The stand-in xdg-open records its arguments and ends with `status`.
  void SetOpener(int status) {
    _dir.Write("bin/xdg-open",
               "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + _dir / "opened" + "'\nexit " +
                   std::to_string(status) + "\n",
               true);
  }

  TestDir _dir;
  std::string _oldHome, _oldPath, _doc;
};

TEST_F(ShellTest, TypesAndPrintCommandsFromTheUserFiles) {
  // The extension is matched without regard to case and only in the last path component, so a
  // dotted folder name gives no type.
  EXPECT_EQ(win::MimeTypeForPath("/a/b.VntDoc"), "application/x-vnt-doc");
  EXPECT_EQ(win::MimeTypeForPath("/a.vnt/b"), "");
  EXPECT_EQ(win::MimeTypeForPath("b.unknownext"), "");
  EXPECT_EQ(win::MailcapPrintCommand("application/x-vnt-doc"), "vnt-print '%s' %t");
  EXPECT_EQ(win::MailcapPrintCommand("application/x-vnt-noprint"), "");
  EXPECT_EQ(win::MailcapPrintCommand("text/x-anything"), "vnt-print-stdin");
}

TEST(Mailcap, CommandBecomesScriptWithQuotedFile) {
  struct Case {
    const char* command;
    const char* script;
    bool namesFile;
  } cases[] = {
      {"lpr %s", "lpr \"$1\"", true},
      {"lpr '%s'", "lpr \"$1\"", true},
      {"lpr \"%s\" -T %t", "lpr \"$1\" -T \"$2\"", true},
      {"lpr -o 100%%", "lpr -o 100%", false},
      {"lpr", "lpr", false},
  };
  // %s, bare or quoted, becomes "$1" and %t becomes "$2", so the file and the type travel as
  // script arguments; %% becomes a single %, and the result says whether the file was named.
  for (const Case& c : cases) {
    std::string script;
    EXPECT_EQ(win::MailcapToScript(c.command, &script), c.namesFile) << c.command;
    EXPECT_EQ(script, c.script);
  }
}

TEST_F(ShellTest, OpenHandsThePathToXdgOpen) {
  // Verbs match without regard to case, as OPEN, open and Print show.
  EXPECT_EQ(rurExecShell("OPEN", _doc, 0), "{\"response\":true}");
  EXPECT_EQ(TestDir::Read(_dir / "opened"), _doc + "\n");
  EXPECT_FALSE(std::filesystem::exists(_dir / "pwned"));

  EXPECT_EQ(rurExecShell("open", _dir / "missing.vnt", 0),
            "{\"response\":false,\"error\":\"The application returned an error\"}");
  SetOpener(3);
  EXPECT_EQ(rurExecShell("open", _doc, 0), "{\"response\":false,\"error\":\"The application returned an error\"}");
  // Folders open like files.
  SetOpener(0);
  EXPECT_EQ(rurExecShell("open", _dir.path(), 0), "{\"response\":true}");
  // A Windows path reaches the same file.
  std::string windows = "C:" + _doc;
  std::replace(windows.begin(), windows.end(), '/', '\\');
  EXPECT_EQ(rurExecShell("open", windows, 0), "{\"response\":true}");
  EXPECT_EQ(TestDir::Read(_dir / "opened"), _doc + "\n");
}

TEST_F(ShellTest, APathWithANulOpensAndPrintsNothing) {
  // The name before the NUL is a file that would be opened or printed.
  std::string path = _doc + std::string(1, '\0') + ".txt";
  for (const char* verb : {"open", "print"})
    EXPECT_EQ(rurExecShell(verb, path, 0), "{\"response\":false,\"error\":\"The application returned an error\"}")
        << verb;
  EXPECT_FALSE(std::filesystem::exists(_dir / "opened"));
  EXPECT_FALSE(std::filesystem::exists(_dir / "printed"));
}

TEST_F(ShellTest, PrintRunsTheMailcapCommandWithThePathAsOneArgument) {
  // The '%s' %t entry yields the path and the MIME type on two lines, the path with its spaces as
  // a single argument; WaitFor allows for the print command still running after the reply.
  EXPECT_EQ(rurExecShell("Print", _doc, 0), "{\"response\":true}");
  const std::string expected = _doc + "\napplication/x-vnt-doc\n";
  EXPECT_EQ(TestDir::WaitFor(_dir / "printed", expected), expected);
  EXPECT_FALSE(std::filesystem::exists(_dir / "pwned"));
}

TEST_F(ShellTest, PrintWithoutFileArgumentReadsTheFile) {
  std::string text = _dir.Write("notes.vns", "printed by stdin");
  EXPECT_EQ(rurExecShell("print", text, 0), "{\"response\":true}");
  EXPECT_EQ(TestDir::WaitFor(_dir / "printed", "printed by stdin"), "printed by stdin");
}

TEST_F(ShellTest, RefusedRequests) {
  struct Case {
    const char* verb;
    std::string path;
    const char* reply;
  } cases[] = {
      {"edit", _doc, "{\"response\":false,\"error\":\"Unsupported command\"}"},
      {"", _doc, "{\"response\":false,\"error\":\"Unsupported command\"}"},
      {"print", _dir.path(), "{\"response\":false,\"error\":\"unsupported operation\"}"},
      {"print", _dir / "x.unknownext", "{\"response\":false,\"error\":\"Unknown File Type\"}"},
      {"print", _dir / "x.vnp", "{\"response\":false,\"error\":\"Print command is not available\"}"},
  };
  for (const Case& c : cases) EXPECT_EQ(rurExecShell(c.verb, c.path, 0), c.reply) << c.verb << " " << c.path;
}

}  // namespace
