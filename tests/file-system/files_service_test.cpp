// The file system service over its wire form: request bytes in, exact reply
// bytes out, against a private folder tree.
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

#include "files_fixture.h"
#include "platform/winerror.h"
#include "shell/dialogs.h"

namespace {

class FileServiceTest : public FilesTest {
 protected:
  std::optional<std::string> Send(const FsRequest& request) { return request.Send(_worker.get()); }
  std::string Private() const { return Path("tmp/vntdesktop-" + std::to_string(getuid())); }
};

TEST_F(FileServiceTest, PathsFilesAndFolders) {
  Write("work/x.txt", "x");
  Write("work/full/f.txt", "f");
  std::filesystem::create_directories(Path("work/full/empty/deeper"));
  struct Row {
    FsRequest request;
    std::optional<std::string> reply;
  } rows[] = {
      {FsRequest(99), std::nullopt},
      {FsRequest(6).S("a\\b\\c"), Z(kTrue)},
      {FsRequest(6).S("C:" + Path("work/a/b/c")).B(false), Z(kTrue)},
      {FsRequest(6), Z(kFalse)},
      {FsRequest(6).S(""), Z(kFalse)},  // never the current folder
      {FsRequest(6).S("\\\\server\\share\\d"), Z(kFalse)},
      {FsRequest(6).S("x.txt\\sub"), Z(kFalse)},
      {FsRequest(8).S("x.txt").B(false), Z(kTrue)},
      {FsRequest(8).S("x.txt"), Z(kFalse)},
      {FsRequest(8).S("a"), Z(kFalse)},  // a folder is not a file
      {FsRequest(7).S("full").B(false).B(false), Z(kFalse)},
      {FsRequest(7).S(""), Z(kFalse)},
      {FsRequest(11), Z("{\"response\": true, \"tmpdirval\": \"" + Private() + "\"}")},
      {FsRequest(11).U8(0), Z(kFalse)},
      {FsRequest(12).S("rpt").U16(812), Z("{\"response\": \"" + Private() + "/rpt_812_\"}")},
      {FsRequest(12).S("rpt").U16(812), Z(kFalse)},
      {FsRequest(12).S("..\\up").U16(1), Z(kFalse)},
      {FsRequest(12).S("a/b").U16(1), Z(kFalse)},
      {FsRequest(12).S("..").U16(1), Z(kFalse)},
      {FsRequest(12).S("rpt"), Z(kFalse)},
      {FsRequest(13).U32(1), Z("{\"response\":true,\"currentDir\":\"" + Path("work") + "\"}")},
      {FsRequest(13).U32(0).S("missing"), Z("{\"response\":false,\"retVal\":2}")},
      {FsRequest(13).U32(0).S("missing\\deeper"), Z("{\"response\":false,\"retVal\":3}")},
      {FsRequest(13).U32(0).S("full\\f.txt"), Z("{\"response\":false,\"retVal\":267}")},
      {FsRequest(13).U32(0).S("\\\\server\\share"), Z("{\"response\":false,\"retVal\":3}")},
      {FsRequest(13).U32(1), Z("{\"response\":true,\"currentDir\":\"" + Path("work") + "\"}")},
      {FsRequest(13).U32(2), Z(kFalse)},
      {FsRequest(13).U32(0), Z(kFalse)},
      {FsRequest(13), Z(kFalse)},
      {FsRequest(10).U16(0xFFFF), Z(kFalse)},
      {FsRequest(10).U16(3), Z(kFalse)},
      {FsRequest(14), Z("")},  // the single byte 0
      {FsRequest(14).S("ftp://example.com/x"), std::string(1, '\0')},
      {FsRequest(14).S("file:///etc/passwd"), std::string(1, '\0')},
      {FsRequest(20).U16(5).S("").S("").U32(0).S("").U32(260).S("").S("").U32(0),
       Z("{\"response\":{\"fileName\":\"\",\"errorCode\":-5}}")},
      {FsRequest(20).U16(2).S(""), Z(kFalse)},
  };
  for (auto& row : rows) {
    auto reply = Send(row.request);
    EXPECT_EQ(reply, row.reply) << (reply ? *reply : "<none>");
  }
  EXPECT_TRUE(Exists("work/a/b/c"));
  EXPECT_FALSE(Exists("work/x.txt"));
  EXPECT_TRUE(Exists("work/full/f.txt"));  // a folder holding a file stays...
  EXPECT_FALSE(Exists("work/full/empty"));  // ...without its empty sub-folders
  EXPECT_TRUE(Exists("tmp/vntdesktop-" + std::to_string(getuid()) + "/rpt_812_"));
  struct stat st;
  ASSERT_EQ(stat(Path("tmp/vntdesktop-" + std::to_string(getuid()) + "/rpt_812_").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(FileServiceTest, ChdirThenRelativePaths) {
  std::filesystem::create_directories(Path("work/d"));
  EXPECT_EQ(Send(FsRequest(13).U32(0).S("d")), Z("{\"response\":true,\"retVal\":0}"));
  EXPECT_EQ(Send(FsRequest(13).U32(1)), Z("{\"response\":true,\"currentDir\":\"d\"}"));
  EXPECT_EQ(Send(FsRequest(6).S("sub\\..\\made")), Z(kTrue));
  EXPECT_TRUE(Exists("work/d/made"));
  EXPECT_EQ(Send(FsRequest(13).U32(0).S("nowhere")), Z("{\"response\":false,\"retVal\":2}"));
  EXPECT_EQ(Send(FsRequest(6).S("again")), Z(kTrue));  // the earlier folder still holds
  EXPECT_TRUE(Exists("work/d/again"));
  // The process's own current folder never moved.
  EXPECT_EQ(std::filesystem::current_path(), Path("work"));
}

TEST_F(FileServiceTest, FileInfoOfAKnownTime) {
  setenv("TZ", "UTC", 1);
  tzset();
  Write("work/r.txt", "12345");
  struct tm t {};
  t.tm_year = 2024 - 1900, t.tm_mon = 2, t.tm_mday = 7, t.tm_hour = 14, t.tm_min = 5, t.tm_sec = 9;
  struct timespec times[2] = {{timegm(&t), 0}, {timegm(&t), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, Path("work/r.txt").c_str(), times, 0), 0);
  EXPECT_EQ(Send(FsRequest(9).S("r.txt")),
            Z("{\"response\": true, \"fileinfo\":{\"size\": 5, \"date\": \"20240307\", \"time\": \"14050900\"}}"));
  EXPECT_EQ(Send(FsRequest(9).S("C:" + Path("work/r.txt"))),
            Z("{\"response\": true, \"fileinfo\":{\"size\": 5, \"date\": \"20240307\", \"time\": \"14050900\"}}"));
  auto folder = Send(FsRequest(9).S("."));
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->rfind("{\"response\": true, \"fileinfo\":{\"size\": 0, \"date\": \"", 0), 0u) << *folder;
  EXPECT_EQ(Send(FsRequest(9).S("<APPDATA>")), Z(kFalse));  // tokens stay literal here
  EXPECT_EQ(Send(FsRequest(9).S("nothing")), Z(kFalse));
  unsetenv("TZ");
  tzset();
}

TEST_F(FileServiceTest, CopyAndMove) {
  Write("work/a.txt", "alpha");
  Write("work/b.txt", "beta");
  auto copy = [&](const std::string& from, const std::string& to, bool move, bool ask) {
    return Send(FsRequest(1).S(from).S(to).B(move).B(ask));
  };
  ASSERT_EQ(chmod(Path("work/a.txt").c_str(), 0640), 0);
  struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, Path("work/a.txt").c_str(), times, 0), 0);
  EXPECT_EQ(copy("a.txt", "c.txt", false, false), Z(kTrue));
  EXPECT_EQ(Read("work/c.txt"), "alpha");
  struct stat st;
  ASSERT_EQ(stat(Path("work/c.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // mode and modification time kept
  EXPECT_EQ(st.st_mtime, 1000000000);
  EXPECT_EQ(copy("a.txt", "a.txt", false, false), Z(kFalse));  // onto itself
  EXPECT_EQ(Read("work/a.txt"), "alpha");
  EXPECT_EQ(copy("a.txt", ".\\a.txt", true, false), Z(kTrue));  // a move onto itself does nothing
  EXPECT_EQ(Read("work/a.txt"), "alpha");
  EXPECT_EQ(copy("missing.txt", "b.txt", false, false), Z(kFalse));  // the old target stays
  EXPECT_EQ(Read("work/b.txt"), "beta");
  EXPECT_EQ(copy("c.txt", "d.txt", true, false), Z(kTrue));
  EXPECT_FALSE(Exists("work/c.txt"));
  EXPECT_EQ(Read("work/d.txt"), "alpha");
  // Two names from the optional booleans: a missing delSrc is a copy.
  EXPECT_EQ(Send(FsRequest(1).S("d.txt").S("e.txt")), Z(kTrue));
  EXPECT_TRUE(Exists("work/d.txt"));
  EXPECT_EQ(Send(FsRequest(1).S("d.txt")), Z(kFalse));
  // Nothing left behind beside the targets.
  for (const auto& entry : std::filesystem::directory_iterator(Path("work")))
    EXPECT_EQ(entry.path().filename().string().find(".vnt-"), std::string::npos) << entry.path();
}

TEST_F(FileServiceTest, TheOverwriteQuestion) {
  ui::ScriptedDialogProvider dialogs;
  ui::SetDialogProvider(&dialogs);
  Write("work/a.txt", "alpha");
  Write("work/b.txt", "beta");
  dialogs.QueueAnswer(ui::MessageAnswer::kNo);
  EXPECT_EQ(Send(FsRequest(1).S("a.txt").S("b.txt").B(false).B(true)), Z(kFalse));
  EXPECT_EQ(Read("work/b.txt"), "beta");
  dialogs.QueueAnswer(ui::MessageAnswer::kYes);
  EXPECT_EQ(Send(FsRequest(1).S("a.txt").S("b.txt").B(false).B(true)), Z(kTrue));
  EXPECT_EQ(Read("work/b.txt"), "alpha");
  EXPECT_EQ(Send(FsRequest(1).S("a.txt").S("new.txt").B(false).B(true)), Z(kTrue));  // nothing there: no question
  dialogs.QueueAnswer(ui::MessageAnswer::kYes);
  EXPECT_EQ(Send(FsRequest(6).S("work2").B(true)), Z(kTrue));  // missing: not asked, the Yes stays queued
  EXPECT_EQ(Send(FsRequest(6).S("work2").B(true)), Z(kTrue));
  EXPECT_EQ(Send(FsRequest(6).S("work2").B(true)), Z(kFalse));  // asked, unanswered: No
  auto shown = dialogs.Messages();
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[0].text, "Do you want to overwrite '" + Path("work/b.txt") + "'?");
  EXPECT_EQ(shown[0].caption, "Ventaro Desktop");
  EXPECT_EQ(shown[0].buttons, ui::MessageButtons::kYesNo);
  EXPECT_EQ(shown[0].icon, ui::MessageIcon::kQuestion);
  ui::SetDialogProvider(nullptr);
}

TEST_F(FileServiceTest, FileDialogs) {
  ui::ScriptedDialogProvider dialogs;
  ui::SetDialogProvider(&dialogs);
  auto dialog = [&](uint16_t type) {
    return Send(FsRequest(20).U16(type).S("txt").S("Text|*.txt|All|*.*||").U32(2).S("").U32(260).S("a.txt")
                    .S("Pick").U32(0x1000));
  };
  dialogs.QueueFile("/tmp/caf\xC3\xA9.txt");  // é is E9 in ISO-8859-1
  EXPECT_EQ(dialog(2), Z("{\"response\":{\"fileName\":\"L3RtcC9jYWbpLnR4dA==\",\"errorCode\":1}}"));
  dialogs.QueueFile(std::nullopt);
  EXPECT_EQ(dialog(3), Z("{\"response\":{\"fileName\":\"\",\"errorCode\":-1}}"));
  dialogs.QueueFile("/tmp/\xE2\x82\xAC");  // € has no ISO-8859-1 byte
  EXPECT_EQ(dialog(4), Z("{\"response\":{\"fileName\":\"\",\"errorCode\":-1}}"));
  auto shown = dialogs.Messages();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].text, "Pick");
  ui::SetDialogProvider(nullptr);
}

// Nothing to remove is a failure, as the shell's delete reports it: the
// last error says what was missing.
TEST_F(FileServiceTest, RemovingAFolderThatIsNotThereFails) {
  Write("work/file.txt", "f");
  struct Row {
    std::string name;
    bool recursive;
    uint32_t error;  // 2: the folder is missing, 3: a folder above it
  } rows[] = {
      {"missing", true, win::ERROR_FILE_NOT_FOUND},     {"missing", false, win::ERROR_FILE_NOT_FOUND},
      {"missing\\", true, win::ERROR_FILE_NOT_FOUND},   {"C:" + Path("work/missing"), true, win::ERROR_FILE_NOT_FOUND},
      {"file.txt\\sub", true, win::ERROR_PATH_NOT_FOUND},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name + (row.recursive ? " recursive" : ""));
    win::SetLastError(0);
    EXPECT_EQ(Send(FsRequest(7).S(row.name).B(false).B(row.recursive)), Z(kFalse));
    if (row.recursive) {
      EXPECT_EQ(win::GetLastError(), row.error);
    }
  }
  EXPECT_EQ(Read("work/file.txt"), "f");
  std::filesystem::create_directories(Path("work/there/sub"));
  EXPECT_EQ(Send(FsRequest(7).S("there").B(false).B(true)), Z(kTrue));
  EXPECT_FALSE(Exists("work/there"));
}

TEST_F(FileServiceTest, RemovalNeverFollowsLinks) {
  Write("outside/keep.txt", "keep");
  Write("work/tree/sub/f.txt", "f");
  std::filesystem::create_directory_symlink(Path("outside"), Path("work/tree/sub/link"));
  std::filesystem::create_symlink(Path("outside/keep.txt"), Path("work/tree/file-link"));
  EXPECT_EQ(Send(FsRequest(7).S("tree").B(false).B(true)), Z(kTrue));
  EXPECT_FALSE(Exists("work/tree"));
  EXPECT_EQ(Read("outside/keep.txt"), "keep");
  // A link given as the folder itself is removed, not what it points to,
  // with or without a trailing separator.
  for (const char* name : {"top-link", "top-link\\", "top-link/"}) {
    std::filesystem::create_directory_symlink(Path("outside"), Path("work/top-link"));
    EXPECT_EQ(Send(FsRequest(7).S(name).B(false).B(true)), Z(kTrue)) << name;
    EXPECT_FALSE(Exists("work/top-link"));
    EXPECT_EQ(Read("outside/keep.txt"), "keep");
  }
  // Non-recursive removal does not enter linked folders either.
  std::filesystem::create_directories(Path("outside/empty"));
  std::filesystem::create_directories(Path("work/t2"));
  std::filesystem::create_directory_symlink(Path("outside"), Path("work/t2/l"));
  EXPECT_EQ(Send(FsRequest(7).S("t2").B(false).B(false)), Z(kFalse));
  EXPECT_TRUE(Exists("outside/empty"));
}

// Names of 244 to 255 bytes are valid targets: the temporary file beside the
// target has a short name of its own. So is a move between file systems,
// which copies.
TEST_F(FileServiceTest, LongTargetNames) {
  auto name = [](char letter, size_t length) { return std::string(length - 4, letter) + ".txt"; };
  Write("work/a.txt", "alpha");
  for (size_t length : {244u, 250u, 255u}) {
    SCOPED_TRACE(length);
    EXPECT_EQ(Send(FsRequest(1).S("a.txt").S(name('c', length)).B(false).B(false)), Z(kTrue));
    EXPECT_EQ(Read("work/" + name('c', length)), "alpha");
    EXPECT_EQ(Send(FsRequest(1).S("a.txt").S(name('c', length)).B(false).B(false)), Z(kTrue));  // replaced
    EXPECT_EQ(Send(FsRequest(1).S(name('c', length)).S(name('m', length)).B(true).B(false)), Z(kTrue));
    EXPECT_EQ(Read("work/" + name('m', length)), "alpha");
  }
  for (const auto& entry : std::filesystem::directory_iterator(Path("work")))
    EXPECT_EQ(entry.path().filename().string().find(".vnt-"), std::string::npos) << entry.path();
  // A folder on another file system (/dev/shm is a tmpfs of its own).
  struct stat here, there;
  ASSERT_EQ(stat(Path("work").c_str(), &here), 0);
  std::string other;
  for (const char* base : {"/dev/shm", "/tmp", "/var/tmp"}) {
    std::string folder = std::string(base) + "/files-test-XXXXXX";
    if (!mkdtemp(folder.data())) continue;
    if (stat(folder.c_str(), &there) == 0 && there.st_dev != here.st_dev) {
      other = folder;
      break;
    }
    rmdir(folder.c_str());
  }
  if (other.empty()) GTEST_SKIP() << "no writable folder on another file system: no move between them tried";
  std::ofstream(other + "/s.txt") << "shared";
  EXPECT_EQ(Send(FsRequest(1).S(other + "/s.txt").S(name('x', 255)).B(true).B(false)), Z(kTrue));
  EXPECT_EQ(Read("work/" + name('x', 255)), "shared");
  EXPECT_FALSE(std::filesystem::exists(other + "/s.txt"));
  std::filesystem::remove_all(other);
}

// A file whose owner write bit is clear is read-only, also for root: a copy,
// a move or an upload over it and its deletion fail with ERROR_ACCESS_DENIED
// and change nothing.
TEST_F(FileServiceTest, ReadOnlyFilesStay) {
  struct Case {
    const char* what;
    FsRequest request;
  };
  const Case cases[] = {
      {"copy", FsRequest(1).S("src.txt").S("ro.txt").B(false).B(false)},
      {"move", FsRequest(1).S("src.txt").S("ro.txt").B(true).B(false)},
      {"upload", FsRequest(4).S("ro.txt").U32(3).U16(1)},
      {"delete", FsRequest(8).S("ro.txt").B(false)},
  };
  Write("work/src.txt", "new");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write("work/ro.txt", "old");
    ASSERT_EQ(chmod(Path("work/ro.txt").c_str(), 0444), 0);
    win::SetLastError(0);
    EXPECT_EQ(Send(c.request), Z(kFalse));
    EXPECT_EQ(win::GetLastError(), static_cast<uint32_t>(win::ERROR_ACCESS_DENIED));
    EXPECT_EQ(Read("work/ro.txt"), "old");
    EXPECT_EQ(Read("work/src.txt"), "new");
    EXPECT_FALSE(Exists("work/ro.txt.part"));
    ASSERT_EQ(chmod(Path("work/ro.txt").c_str(), 0644), 0);
  }
  // A target made read-only while an upload runs is not replaced at its end.
  EXPECT_EQ(Send(FsRequest(4).S("ro.txt").U32(3).U16(1)), Z(kTrue));
  ASSERT_EQ(chmod(Path("work/ro.txt").c_str(), 0400), 0);
  EXPECT_EQ(Send(FsRequest(5).Buf("new")), Z(kFalse));
  EXPECT_EQ(win::GetLastError(), static_cast<uint32_t>(win::ERROR_ACCESS_DENIED));
  EXPECT_EQ(Read("work/ro.txt"), "old");
  // With the owner's write bit set again, each of them goes through.
  ASSERT_EQ(chmod(Path("work/ro.txt").c_str(), 0644), 0);
  EXPECT_EQ(Send(cases[0].request), Z(kTrue));
  EXPECT_EQ(Read("work/ro.txt"), "new");
  EXPECT_EQ(Send(cases[3].request), Z(kTrue));
  EXPECT_FALSE(Exists("work/ro.txt"));
}

}  // namespace
