/*
 * Tests the mapping of Windows-style client paths to host paths. ToHostPath drops the drive letter
 * and turns backslashes into slashes. ExpandPathTokens does the same, then replaces <TOKEN>
 * folders, resolves relative paths against a current folder and folds "." and ".." away. Both
 * refuse UNC paths and NULs. The fixture gives each test a fresh temporary HOME with a
 * user-dirs.dirs, unsets the XDG variables and makes that home the current folder, so folder
 * lookups depend only on what a test sets.
 */
#include "platform/hostpath.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/settings.h"
#include "platform/winerror.h"

using namespace win;

namespace {

// A private home with a user-dirs.dirs, and no XDG variables but those a
// test sets; the current folder is the home.
class HostPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    std::string base = std::string(tmp && *tmp ? tmp : "/tmp") + "/hostpath-XXXXXX";
    std::vector<char> name(base.begin(), base.end());
    name.push_back('\0');
    // mkdtemp rewrites its argument, which must be a writable, NUL-terminated template ending in
    // XXXXXX; that is why the string is copied into a vector.
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    _home = name.data();
    std::filesystem::create_directories(_home + "/.config");
    // The desktop entry is relative to $HOME, while the documents entry is absolute with a
    // trailing slash, which must not double up in "/data/docs/r.txt".
    std::ofstream(_home + "/.config/user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                        "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n"
                                                        "XDG_DOCUMENTS_DIR=\"/data/docs/\"\n";
    setenv("HOME", _home.c_str(), 1);
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) unsetenv(v);
    _cwd = std::filesystem::current_path();
    std::filesystem::current_path(_home);
  }
  void TearDown() override {
    // The fixture restores the old current folder before removing the home, because removal would
    // otherwise delete the folder the process is standing in.
    std::filesystem::current_path(_cwd);
    std::filesystem::remove_all(_home);
  }

  std::string Expand(std::string_view path, std::string_view currentDir = "") {
    std::string host = "untouched";
    DWORD error = ExpandPathTokens(path, currentDir, &host);
    // Gives the host path, or "error N" followed by the output, which still reads "untouched" when
    // a failure wrote nothing.
    return error ? "error " + std::to_string(error) + " " + host : host;
  }

  std::string _home;
  std::filesystem::path _cwd;
};

TEST_F(HostPathTest, ClientPathsBecomeHostPaths) {
  struct Case {
    const char* client;
    // A null host means ERROR_PATH_NOT_FOUND with the output left unwritten. Any drive letter is
    // dropped, "c:a.txt" resolves from the root, and UNC, "//server" and "\\?\" forms are all
    // refused, as is the empty path.
    const char* host;  // nullptr: fails with 3
  } cases[] = {
      {"C:\\a\\b.txt", "/a/b.txt"},   {"z:/a", "/a"},          {"c:a.txt", "/a.txt"},
      {"D:", "/"},                    {"D:\\", "/"},           {"a\\b", "a/b"},
      {"\\a", "/a"},                  {"/usr/share", "/usr/share"},
      {"\\\\server\\share\\x", nullptr}, {"//server/x", nullptr}, {"\\\\?\\C:\\x", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.client);
    std::string host = "untouched";
    DWORD error = ToHostPath(c.client, &host);
    if (c.host) {
      EXPECT_EQ(error, ERROR_SUCCESS);
      EXPECT_EQ(host, c.host);
    } else {
      EXPECT_EQ(error, ERROR_PATH_NOT_FOUND);
      EXPECT_EQ(host, "untouched");
    }
  }
}

// Only the first token found is replaced, and tokens are searched in table order rather than text
// order. In "<MYDOCUMENTS>\<APPDATA>", APPDATA is the token replaced, and the rest stays a literal
// name resolved under the home. A ".." at the root stays at the root, and a current folder such as
// "D:\work" maps to "/work".
TEST_F(HostPathTest, TokensDrivesDotsAndCurrentFolders) {
  std::string config = _home + "/.config";
  std::string desktop = _home + "/Bureau";
  struct Case {
    std::string client;
    std::string currentDir;
    std::string expected;
  } cases[] = {
      {"<APPDATA>\\app\\cfg.ini", "", config + "/app/cfg.ini"},
      {"<LOCAL_APPDATA>\\x", "", _home + "/.local/share/x"},
      {"<MYDOCUMENTS>\\r.txt", "", "/data/docs/r.txt"},
      {"<DESKTOP>\\a\\<DESKTOP>", "", desktop + "/a" + desktop},
      {"<DESKTOP>\\<MYDOCUMENTS>", "", desktop + "/<MYDOCUMENTS>"},   // only the first token found
      {"<MYDOCUMENTS>\\<APPDATA>", "", _home + "/<MYDOCUMENTS>" + config},  // table order, not text order
      {"<COMMON_APPDATA>\\f", "", "/var/lib/vntdesktop/VntDesktop/f"},
      {"<COMMON_DOCUMENTS>", "", "/var/lib/vntdesktop/Documents"},
      {"<appdata>\\x", "", _home + "/<appdata>/x"},                    // not a token
      {"sub\\..\\x.txt", "D:\\work", "/work/x.txt"},
      {"sub\\..\\x.txt", "", _home + "/x.txt"},
      {"x.txt", "rel\\dir", _home + "/rel/dir/x.txt"},
      {"\\top.txt", "D:\\work", "/top.txt"},
      {"C:\\a\\.\\b\\..\\..\\..\\c", "", "/c"},
      {"C:\\a\\\\b\\", "", "/a/b/"},                                   // one trailing separator kept
      {"C:\\a\\b\\..", "", "/a"},
      {"..\\..\\..\\..\\..\\..\\..\\..\\x", "", "/x"},
      {".", "D:\\work\\", "/work"},
      {"", "", "error 3 untouched"},
      {"", "D:\\work", "error 3 untouched"},
      {"\\\\srv\\share\\x", "", "error 3 untouched"},
      {"x", "\\\\srv\\share", "error 3 untouched"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.client + " in " + c.currentDir);
    EXPECT_EQ(Expand(c.client, c.currentDir), c.expected);
  }
}

// The system would act on the name before a NUL, and a ".." behind it
// would pass the clean-up unseen: such a path or name is no name at all.
TEST_F(HostPathTest, ANulRefusesThePathOrName) {
  using namespace std::string_literals;
  struct Case {
    std::string client;
    std::string currentDir;
  } cases[] = {
      {"..\0/x"s, ""},
      {"keep\0.bak"s, ""},
      {"C:\\tmp\\d\0.old"s, ""},
      {"\0"s, ""},
      {"<APPDATA>\0\\x"s, ""},
      {"\\\\srv\0\\x"s, ""},  // the NUL speaks first
      {"x"s, "D:\\work\0\\..\\.."s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.client) + " in " + testing::PrintToString(c.currentDir));
    // Clearing the last error first shows that the failure itself sets ERROR_INVALID_NAME (123).
    SetLastError(0);
    EXPECT_EQ(Expand(c.client, c.currentDir), "error 123 untouched");
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
    // ToHostPath takes no current folder, so only the cases without one are tried on it.
    if (!c.currentDir.empty()) continue;
    std::string host = "untouched";
    SetLastError(0);
    EXPECT_EQ(ToHostPath(c.client, &host), ERROR_INVALID_NAME);
    EXPECT_EQ(host, "untouched");
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
  }
  // Here only the embedded NUL is refused; wildcards and the empty name pass.
  EXPECT_EQ(CheckClientName("rpt\0x"s), ERROR_INVALID_NAME);
  EXPECT_EQ(CheckClientName("*.txt"), ERROR_SUCCESS);
  EXPECT_EQ(CheckClientName(""), ERROR_SUCCESS);
  // A relative path does not read a current folder it does not need.
  EXPECT_EQ(Expand("C:\\a", "bad\0"s), "/a");
}

TEST_F(HostPathTest, FoldersFollowTheEnvironmentAndTheMachineRegistry) {
  // The trailing slash is trimmed, giving "/cfg". No user-dirs.dirs sits under /cfg, so the
  // desktop falls back to $HOME/Desktop and the documents folder to the home itself.
  setenv("XDG_CONFIG_HOME", "/cfg/", 1);  // no user-dirs.dirs there: the defaults
  setenv("XDG_DATA_HOME", "relative/data", 1);  // not absolute: ignored
  EXPECT_EQ(ShellFolderPath(CSIDL_APPDATA), "/cfg");
  EXPECT_EQ(ShellFolderPath(CSIDL_LOCAL_APPDATA), _home + "/.local/share");
  EXPECT_EQ(ShellFolderPath(CSIDL_DESKTOPDIRECTORY), _home + "/Desktop");
  EXPECT_EQ(ShellFolderPath(CSIDL_PERSONAL), _home);
  // An unknown CSIDL gives an empty path.
  EXPECT_EQ(ShellFolderPath(1234), "");
  EXPECT_EQ(Expand("<APPDATA>"), "/cfg");

  // Values under kShellFoldersKey override the common folders. A drive path is mapped as
  // ToHostPath maps it, COMMON_APPDATA gains "/VntDesktop" while COMMON_DOCUMENTS does not, and
  // deleting the values restores the defaults.
  ASSERT_EQ(WriteSettingString("Common AppData", "D:\\shared\\", kShellFoldersKey), ERROR_SUCCESS);
  ASSERT_EQ(WriteSettingString("Common Documents", "/srv/docs", kShellFoldersKey), ERROR_SUCCESS);
  EXPECT_EQ(Expand("<COMMON_APPDATA>\\a"), "/shared/VntDesktop/a");
  EXPECT_EQ(Expand("<COMMON_DOCUMENTS>\\a"), "/srv/docs/a");
  DeleteSetting("Common AppData", kShellFoldersKey);
  DeleteSetting("Common Documents", kShellFoldersKey);
  EXPECT_EQ(Expand("<COMMON_APPDATA>"), "/var/lib/vntdesktop/VntDesktop");

  // With HOME set to "/", the paths are joined without a doubled slash, giving "/.config" and a
  // documents folder of "/".
  setenv("HOME", "/", 1);
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(ShellFolderPath(CSIDL_APPDATA), "/.config");
  EXPECT_EQ(ShellFolderPath(CSIDL_PERSONAL), "/");
  EXPECT_EQ(Expand("<MYDOCUMENTS>\\a"), "/a");
}

}  // namespace
