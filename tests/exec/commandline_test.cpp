// Command-line building and splitting, and the flags word: pure rules.
#include <gtest/gtest.h>

#include "win/process.h"

namespace {

using Args = std::vector<std::string>;

TEST(CommandLine, SplitsByWindowsRules) {
  struct Case {
    const char* line;
    Args args;
  } cases[] = {
      {"", {}},
      {"   \t ", {}},
      {"prog", {"prog"}},
      {"  prog  a   b ", {"prog", "a", "b"}},
      {"\"C:\\Program Files\\x.exe\" a", {"C:\\Program Files\\x.exe", "a"}},
      {"prog\\dir\\x a\\b", {"prog\\dir\\x", "a\\b"}},  // backslashes alone are kept
      {"p \"a b\" c", {"p", "a b", "c"}},
      {"p a\"b c\"d", {"p", "ab cd"}},
      {"p \\\"a", {"p", "\"a"}},              // 1 backslash + quote: literal quote
      {"p \\\\\"a b\"", {"p", "\\a b"}},     // 2 backslashes + quote: one backslash, quoting
      {"p \\\\\\\"a", {"p", "\\\"a"}},        // 3 backslashes + quote
      {"p \"\"", {"p", ""}},                 // empty quoted argument
      {"p \"\"\"a\"\"\"", {"p", "\"a\""}},   // triple quotes give a literal quote
      {"p \"a\"\"b\"", {"p", "a\"b"}},       // "" inside quotes: literal quote, quoting ends
      {"\"prog\"x y", {"prog", "x", "y"}},   // the program name ends at its closing quote
      {"\"unterminated prog", {"unterminated prog"}},
      {"p \"open end", {"p", "open end"}},
  };
  for (const Case& c : cases) EXPECT_EQ(win::SplitCommandLine(c.line), c.args) << c.line;
}

TEST(CommandLine, BuildTrimsAndCuts) {
  EXPECT_EQ(win::BuildCommandLine(" \t cmd a b \t ", 1024), "cmd a b");
  EXPECT_EQ(win::BuildCommandLine("  x  ", 1024, "/bin/sh -c "), "/bin/sh -c x");

  std::string longCommand(2000, 'a');
  EXPECT_EQ(win::BuildCommandLine(longCommand, 1024).size(), 1024u);
  EXPECT_EQ(win::BuildCommandLine(longCommand, 1024, "pre ").substr(0, 5), "pre a");
  EXPECT_EQ(win::BuildCommandLine(longCommand, 1024, "pre ").size(), 1024u);

  // The cut never splits a character: 2-byte characters, 1024 of them.
  std::string wide;
  for (int i = 0; i < 1500; ++i) wide += "\xC3\xA9";
  EXPECT_EQ(win::BuildCommandLine(wide, 1024).size(), 2048u);
}

TEST(CommandLine, FlagsGiveShowMode) {
  struct Case {
    uint32_t flags;
    int show;
  } cases[] = {
      {0x0000, win::SW_SHOWNORMAL},     {0x0001, win::SW_SHOWNORMAL},     {0x0004, win::SW_SHOWMAXIMIZED},
      {0x0008, win::SW_SHOWMINNOACTIVE}, {0x0010, win::SW_SHOW},           {0x0020, win::SW_HIDE},
      {0x0024, win::SW_SHOWMAXIMIZED},  {0x0028, win::SW_SHOWMINNOACTIVE}, {0x0030, win::SW_HIDE},
      {0x0140, win::SW_SHOWNORMAL},
  };
  for (const Case& c : cases) EXPECT_EQ(win::ShowModeFromFlags(c.flags), c.show) << std::hex << c.flags;
}

}  // namespace
