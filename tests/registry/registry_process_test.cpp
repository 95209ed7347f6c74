// The registry shared between processes: a value written by one process is
// read at once by another, and a writer killed in the middle of its writes
// leaves a hive that opens and holds every write it acknowledged.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "registry_fixture.h"
#include "request_builder.h"

extern char** environ;

namespace {

// The peer program beside this test's executable, writing acknowledgements
// to a pipe this side reads line by line.
class Peer {
 public:
  explicit Peer(const std::string& keyPath) {
    std::string exe = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "registry_peer";
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    char* argv[] = {exe.data(), const_cast<char*>("stream"), const_cast<char*>(keyPath.c_str()), nullptr};
    if (posix_spawn(&_pid, exe.c_str(), &actions, nullptr, argv, environ) != 0) _pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    _out = fdopen(fds[0], "r");
  }
  ~Peer() {
    Kill();
    if (_out) std::fclose(_out);
  }
  bool Running() const { return _pid > 0 && _out; }
  // The next acknowledged index, or -1 when the peer ended.
  long NextAck() {
    char line[32];
    return std::fgets(line, sizeof line, _out) ? std::atol(line) : -1;
  }
  void Kill() {
    if (_pid <= 0) return;
    kill(_pid, SIGKILL);
    int status = 0;
    waitpid(_pid, &status, 0);
    _pid = -1;
  }

 private:
  pid_t _pid = -1;
  FILE* _out = nullptr;
};

std::optional<std::string> ReadValue(const std::string& path, const std::string& name) {
  return RegistryRequest(15).S(path).S(name).Send();
}

// READ VALUE's reply for a REG_SZ value stored as the text's bytes.
std::string TextValueReply(const std::string& text) {
  std::string reply("\0\0\0\0\0\0\0\1", 8);
  uint32_t n = static_cast<uint32_t>(text.size() + 1);
  for (int i = 3; i >= 0; --i) reply += static_cast<char>(n >> (8 * i));
  return reply + text + '\0';
}

using RegistryProcesses = FreshRegistry;

TEST_F(RegistryProcesses, AValueWrittenByOneProcessIsReadAtOnceByAnother) {
  const std::string path = "HKEY_CURRENT_USER\\Software\\Shared";
  // This process has the hive open before the other one writes.
  ASSERT_EQ(RegistryRequest(16).S(path).S("mine").U32(1).LS("x").Send(), std::string("{\"response\": 0}") + '\0');
  Peer peer(path);
  ASSERT_TRUE(peer.Running());
  for (int i = 0; i < 50; ++i) {
    long ack = peer.NextAck();
    ASSERT_EQ(ack, i);
    EXPECT_EQ(ReadValue(path, "v" + std::to_string(ack)), TextValueReply(std::to_string(ack)));
  }
}

TEST_F(RegistryProcesses, AKilledWriterLosesNoAcknowledgedWrite) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const std::string path = "HKEY_CURRENT_USER\\Software\\Crash" + std::to_string(round);
    long last = -1;
    {
      Peer peer(path);
      ASSERT_TRUE(peer.Running());
      // Kill it while it writes: after a number of writes that varies by round.
      for (long want = 100 + 37 * round; last < want;) {
        long ack = peer.NextAck();
        ASSERT_GE(ack, 0) << "the writer stopped";
        last = ack;
      }
      peer.Kill();
    }
    win::RegResetStorage();  // open the hive afresh, as a new process would
    for (long i = 0; i <= last; ++i)
      ASSERT_EQ(ReadValue(path, "v" + std::to_string(i)), TextValueReply(std::to_string(i))) << i;
    // The hive is sound and takes writes again.
    EXPECT_EQ(RegistryRequest(16).S(path).S("after").U32(1).LS("y").Send(), std::string("{\"response\": 0}") + '\0');
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((_dir + "/hkcu.db").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* check = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
    sqlite3_finalize(check);
    sqlite3_close(db);
  }
}

}  // namespace
