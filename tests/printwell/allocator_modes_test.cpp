// Allocator modes that are read once per process, each in a child process.
#include <gtest/gtest.h>

#include <filesystem>

#include "child_process.h"

using testing_support::Lines;
using testing_support::ReadFile;
using testing_support::RunHelper;
using testing_support::TempDir;

namespace {

std::map<std::string, std::string> PrivateRegistry(const TempDir& dir) {
  return {{"VNT_REGISTRY_DIR", dir.path() + "/registry"}, {"HOME", dir.path()}, {"XDG_CONFIG_HOME", dir.path()}};
}

}  // namespace

TEST(AllocatorModes, DefaultModeZeroesBlocksWithAnEightByteHeader) {
  TempDir dir;
  auto result = RunHelper({"default"}, dir.path(), PrivateRegistry(dir));
  EXPECT_EQ(result.exitCode, 0);
  // No report and no log appear without settings.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(AllocatorModes, OverrunPastABlockIsReportedAtTheNextOperation) {
  TempDir dir;
  auto result = RunHelper({"bounds", "force"}, dir.path(), PrivateRegistry(dir));
  ASSERT_EQ(result.exitCode, 0);
  auto out = Lines(result.output);
  ASSERT_EQ(out.size(), 1u);
  // The report carries the child's process id in its name.
  std::string report;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    if (entry.path().filename().string().rfind("dbgmalloc_", 0) == 0) report = entry.path().string();
  ASSERT_FALSE(report.empty());
  std::string block = out[0];
  EXPECT_EQ(ReadFile(report),
            "malloc: Block overwritten (at end), addr = " + block + "\n" +
            "free: Block overwritten (at end), addr = " + block + "\n" +
            "free of probe: Block overwritten (at end), addr = " + block + "\n");
}

TEST(AllocatorModes, DescriptionModeTwoLogsEachOperation) {
  TempDir dir;
  auto env = PrivateRegistry(dir);
  env["A_MEM_DESC"] = "2";
  env["A_MEM_DESC_FILE"] = dir.path() + "/desc.log";
  auto result = RunHelper({"desc"}, dir.path(), env);
  ASSERT_EQ(result.exitCode, 0);
  auto ptr = Lines(result.output);
  ASSERT_EQ(ptr.size(), 3u);
  EXPECT_EQ(ReadFile(dir.path() + "/desc.log"),
            "M_alloc(10) @ probe.c:12 = " + ptr[0] + " `probe block'\n" +
            "M_alloc(4) (Thing(7)) @ probe.c:13 = " + ptr[1] + " `second'\n" +
            "M_realloc(" + ptr[0] + ", 20) @ probe.c:14 = " + ptr[2] + " `probe block'\n" +
            "M_free(" + ptr[1] + ") @ probe.c:15 `second'\n" +
            "M_free(" + ptr[2] + ") (Gone(now)) @ probe.c:16 `probe block'\n");
}
