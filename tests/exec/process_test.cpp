// The launcher against real processes: exit codes, missing programs, the
// command-line cut, the interpreter and descriptor inheritance.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "protocol/exec.h"
#include "util/buffer.h"
#include "test_dir.h"
#include "win/process.h"

namespace {

// COMSPEC is cleared so the kRunInterpreter row uses the launcher's default interpreter, which
// still runs "exit 7" as a shell command. The rows expect the child's exit code, 0 when not
// waiting, 128 plus the signal number for a killed child, -4 when no program is found, 5 for a
// folder and -1 for a blank command.
TEST(RunProcess, ExitCodesAndFailures) {
  TestDir dir;
  unsetenv("COMSPEC");
  struct Case {
    std::string command;
    uint32_t flags;
    int32_t result;
  } cases[] = {
      {"/bin/sh -c \"exit 3\"", 0, 3},
      {"  sh -c \"exit 3\"  ", 0, 3},  // looked up on PATH, blanks dropped
      {"/bin/sh -c \"exit 3\"", win::kRunNoWait, 0},
      {"exit 7", win::kRunInterpreter, 7},
      {"/bin/sh -c \"kill -9 $$\"", 0, 128 + 9},
      {"/no/such/program", 0, -4},
      {"no-such-program-vnt", 0, -4},
      {"\"" + dir.path() + "\"", 0, 5},  // a folder is not a program: access denied
      {"", 0, -1},
      {" \t ", 0, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(win::RunProcessWithFlags(c.command.c_str(), c.flags), c.result) << c.command;
  // A null command is refused like a blank one.
  EXPECT_EQ(win::RunProcessWithFlags(nullptr, 0), -1);
}

TEST(RunProcess, NoWaitLeavesTheProcessRunning) {
  TestDir dir;
  std::string marker = dir / "marker";
  std::string command = "/bin/sh -c \"sleep 0.2; echo done > '" + marker + "'\"";
  // kRunNoWait returns 0 at once, while the marker only appears after the 0.2 s sleep, so the
  // child has to outlive the call.
  EXPECT_EQ(win::RunProcessWithFlags(command.c_str(), win::kRunNoWait), 0);
  EXPECT_EQ(TestDir::WaitFor(marker, "done\n"), "done\n");
}

TEST(RunProcess, CommandLineIsCutTo1024Characters) {
  TestDir dir;
  std::string script = WriteArgDump(dir, "dump", dir / "args");
  // The two leading blanks are trimmed before the 1024-character cut, so the child receives the
  // script path, one space and then 1024 - script.size() - 1 x's; for a 40-character path, that is
  // 983.
  std::string command = "  " + script + " " + std::string(2000, 'x');
  EXPECT_EQ(win::RunProcessWithFlags(command.c_str(), 0), 0);
  EXPECT_EQ(TestDir::Read(dir / "args"), std::string(1024 - script.size() - 1, 'x') + "\n");
}

TEST(RunProcess, InterpreterFromComspec) {
  TestDir dir;
  std::string script = WriteArgDump(dir, "interp", dir / "args");
  setenv("COMSPEC", script.c_str(), 1);
  // The surrounding blanks are dropped, and the rest reaches COMSPEC as one argument after /C,
  // with its quotes and redirection kept as text.
  int32_t result = win::RunProcessWithFlags("  dir \"a b\" > x  ", win::kRunInterpreter);
  // Cleared at once so that later tests in the same process do not run this script as their
  // interpreter.
  unsetenv("COMSPEC");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(TestDir::Read(dir / "args"), "/C\ndir \"a b\" > x\n");
}

TEST(RunProcess, WorkingFolder) {
  TestDir dir;
  int32_t code = -1;
  EXPECT_EQ(win::RunProcess("/bin/sh -c \"pwd > here\"", win::SW_SHOWNORMAL, &code, dir.path().c_str(), true,
                            false, false),
            0);
  EXPECT_EQ(code, 0);
  // pwd prints the resolved folder, so the temporary path is compared in canonical form in case it
  // passes through a symbolic link.
  EXPECT_EQ(TestDir::Read(dir / "here"), std::filesystem::canonical(dir.path()).string() + "\n");
}

// The child sees a descriptor of ours only when handles are inherited and the
// descriptor is inheritable (not close-on-exec).
TEST(RunProcess, HandleInheritanceSeenThroughProc) {
  int open[2], closing[2];
  ASSERT_EQ(pipe(open), 0);
  ASSERT_EQ(pipe2(closing, O_CLOEXEC), 0);
  auto visible = [](int fd, uint32_t flags) {
    std::string command = "/bin/sh -c \"test -e /proc/self/fd/" + std::to_string(fd) + "\"";
    return win::RunProcessWithFlags(command.c_str(), flags) == 0;
  };
  // Without kRunInheritHandles, even an inheritable descriptor is absent in the child; with it,
  // only the descriptor without O_CLOEXEC shows up under /proc/self/fd.
  EXPECT_FALSE(visible(open[0], 0));
  EXPECT_TRUE(visible(open[0], win::kRunInheritHandles));
  EXPECT_FALSE(visible(closing[0], win::kRunInheritHandles));
  // Without inheritance even the standard streams are not ours.
  EXPECT_EQ(win::RunProcessWithFlags("/bin/sh -c \"test \\\"$(readlink /proc/self/fd/0)\\\" = /dev/null\"", 0), 0);
  for (int fd : {open[0], open[1], closing[0], closing[1]}) close(fd);
}

TEST(ExecService, OsExecReply) {
  EXPECT_EQ(rurExecOsExec("/bin/sh -c \"exit 3\"", 0), "{\"response\": {\"retCode\": 3}}");
  // With 1, the same command replies retCode 0 instead of its exit code 3.
  EXPECT_EQ(rurExecOsExec("/bin/sh -c \"exit 3\"", 1), "{\"response\": {\"retCode\": 0}}");
  EXPECT_EQ(rurExecOsExec("no-such-program-vnt", 0), "{\"response\": {\"retCode\": -4}}");
}

// The handler's wire side: method, parameters, NUL-terminated text replies.
TEST(ExecService, HandlerReadsTheRequest) {
  auto call = [](const std::vector<uint8_t>& request) -> std::string {
    util::BufferReader reader(request);
    uint32_t length = 0;
    // The reply belongs to the caller and is released with std::free; a null reply means the
    // handler sends nothing.
    uint8_t* reply = rurExecHandler(nullptr, &reader, &length);
    if (!reply) return "<none>";
    std::string text(reinterpret_cast<char*>(reply), length);
    std::free(reply);
    return text;
  };
  auto string = [](util::BufferWriter& w, const std::string& s) {
    // A string is a u16 length that counts the terminating NUL, then its bytes, then the NUL.
    w.PutUShort(static_cast<uint16_t>(s.size() + 1));
    w.PutBytes(s.data(), s.size());
    w.PutUChar(0);
  };
  std::vector<uint8_t> exec, shell, shortExec, other;
  util::BufferWriter w1(exec), w2(shell), w3(shortExec), w4(other);
  w1.PutUShort(1), string(w1, "/bin/sh -c \"exit 250\""), w1.PutUShort(0);
  w2.PutUShort(3), string(w2, "edit"), string(w2, "/tmp"), w2.PutULong(0);
  w3.PutUShort(1), string(w3, "true");
  w4.PutUShort(2);

  EXPECT_EQ(call(exec), std::string("{\"response\": {\"retCode\": 250}}") + '\0');
  EXPECT_EQ(call(shell), std::string("{\"response\":false,\"error\":\"Unsupported command\"}") + '\0');
  // An exec request missing its trailing u16 still gets a false reply, while method 2 and an empty
  // request get no reply at all.
  EXPECT_EQ(call(shortExec), std::string("{\"response\": false}") + '\0');
  EXPECT_EQ(call(other), "<none>");
  EXPECT_EQ(call({}), "<none>");
}

}  // namespace
