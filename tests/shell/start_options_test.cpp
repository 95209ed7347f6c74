#include <gtest/gtest.h>

#include "shell/start-options.h"

namespace ui {
namespace {

using C = StartCommand;

struct Case {
  std::vector<std::string> args;
  std::vector<C> commands;
  bool ends;
  bool reloaded;
  std::optional<std::string> path;
  long wait;
  bool restarted;
  bool logNetOp;
};

TEST(StartOptionsTest, Table) {
  const Case cases[] = {
      {{}, {}, false, false, {}, 0, false, false},
      {{"--enabled"}, {C::kEnableAutorun}, false, false, {}, 0, false, false},
      {{"--enabled", "--clean", "--restarted"}, {C::kEnableAutorun, C::kClean}, true, false, {}, 0, false, false},
      {{"--disabled", "--enabled"}, {C::kDisableAutorun}, true, false, {}, 0, false, false},
      {{"--killall"}, {C::kKillAll}, true, false, {}, 0, false, false},
      {{"--stopall"}, {C::kStopAll}, true, false, {}, 0, false, false},
      {{"--lognetop", "--reloaded", "/opt/v d/VntDesktop"}, {}, false, true, "/opt/v d/VntDesktop", 0, false, true},
      // The spare flag after "--reloaded" is an option, not the path.
      {{"--reloaded", "--restarted"}, {}, false, true, {}, 0, true, false},
      {{"--reloaded"}, {}, false, true, {}, 0, false, false},
      {{"--wait", "5", "--restarted"}, {}, false, false, {}, 5, true, false},
      {{"--wait", "0", "--restarted"}, {}, false, false, {}, 0, true, false},
      // A word without digits is not consumed: it is examined as an option.
      {{"--wait", "--restarted"}, {}, false, false, {}, 0, true, false},
      {{"--wait", "12abc"}, {}, false, false, {}, 12, false, false},
      {{"--wait"}, {}, false, false, {}, 0, false, false},
      {{"--RESTARTED", "-restarted", "restarted", "x"}, {}, false, false, {}, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const StartOptions o = ParseStartOptions(c.args);
    EXPECT_EQ(o.commands, c.commands);
    EXPECT_EQ(o.endsStart, c.ends);
    EXPECT_EQ(o.reloaded, c.reloaded);
    EXPECT_EQ(o.installedPath, c.path);
    EXPECT_EQ(o.waitSeconds, c.wait);
    EXPECT_EQ(o.restarted, c.restarted);
    EXPECT_EQ(o.logNetOp, c.logNetOp);
  }
}

}  // namespace
}  // namespace ui
