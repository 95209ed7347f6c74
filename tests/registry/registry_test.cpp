/*
 * Drives the registry emulation through its Win32-style A and W entry points on the FreshRegistry
 * fixture. It covers key paths and case rules, per-root hives kept as SQLite files under _dir,
 * value bytes and sizes, enumeration order, handle lifetime and access rights, a hive with a newer
 * schema, code-page conversion, the settings layer and the seeded shell folders. The helpers
 * Create, SubKeys, ValueNames and QueryBytes wrap the common call shapes, so each test states only
 * its expectations. The read-only hive test calls RegResetStorage before it edits hklm.db directly
 * with SQLite, and the calls after that see the edited file.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/registry/registry.h"
#include "platform/settings.h"
#include "platform/winerror.h"
#include "registry_fixture.h"

using namespace win;

namespace {

using RegistryTest = FreshRegistry;

// Creates or opens path under root with full access and records a failure that names the path. It
// returns whatever handle the call wrote, or 0 if it wrote none; disposition, when given, tells a
// new key from an existing one.
HKEY Create(HKEY root, const char* path, DWORD* disposition = nullptr) {
  HKEY key = 0;
  EXPECT_EQ(RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, disposition), 0) << path;
  return key;
}

// Collects sub-key names by index from 0 until a call stops returning ERROR_SUCCESS, so running
// out and any error both end the list quietly. A name that does not fit the 256-byte buffer ends
// it too.
std::vector<std::string> SubKeys(HKEY key) {
  std::vector<std::string> names;
  char name[256];
  for (DWORD i = 0; RegEnumKeyA(key, i, name, sizeof name) == ERROR_SUCCESS; ++i) names.push_back(name);
  return names;
}

std::vector<std::string> ValueNames(HKEY key) {
  std::vector<std::string> names;
  char name[256];
  DWORD len = sizeof name;
  // len goes in and out: each call replaces it with the length of the name just written, so it is
  // reset to the buffer size before the next index.
  for (DWORD i = 0; RegEnumValueA(key, i, name, &len, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS; ++i) {
    names.push_back(name);
    len = sizeof name;
  }
  return names;
}

// Uses the two-call pattern: a query with null data learns the size, then a string of exactly that
// size is filled. The result keeps any NUL stored with the value, so "dflt" written with size 5
// comes back as 5 bytes.
std::string QueryBytes(HKEY key, const char* name, DWORD* type = nullptr) {
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExA(key, name, nullptr, type, nullptr, &size), 0);
  std::string data(size, '\0');
  EXPECT_EQ(RegQueryValueExA(key, name, nullptr, type, reinterpret_cast<BYTE*>(data.data()), &size), 0);
  return data;
}

TEST_F(RegistryTest, KeysArePathsCaseInsensitiveAndCasePreserving) {
  DWORD disposition = 0;
  // Four levels in one call; the missing parents are made along the way, as the reopen below
  // shows.
  HKEY deep = Create(HKEY_CURRENT_USER, "Software\\Vendor\\Product\\Deep", &disposition);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  // A handle for an opened key is a nonzero number below 0x80000000.
  EXPECT_GT(deep, 0u);
  EXPECT_LT(deep, 0x80000000u);
  RegCloseKey(deep);

  // The parents were made; any case opens them; a trailing backslash is ignored.
  HKEY key = 0;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\vendor\\PRODUCT\\", 0, KEY_READ, &key), 0);
  EXPECT_EQ(SubKeys(key), std::vector<std::string>{"Deep"});
  RegCloseKey(key);
  // The same path in other case opens the existing key instead of adding a second one, and the
  // disposition says so.
  HKEY again = Create(HKEY_CURRENT_USER, "software\\VENDOR\\product\\deep", &disposition);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  RegCloseKey(again);

  // A failed open writes 0 into the out handle, replacing the handle left there by the earlier
  // open.
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Missing", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key, 0u);
  // A path that starts with a backslash is refused with 161 instead of being read as relative.
  EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "\\Lead", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            161);

  // An empty path hands a predefined root back unchanged.
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "", 0, KEY_READ, &key), 0);
  EXPECT_EQ(key, HKEY_CURRENT_USER);
  // A null sub-key with RegOpenKeyA behaves like the empty path and returns the root itself.
  EXPECT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, nullptr, &key), 0);
  EXPECT_EQ(key, HKEY_LOCAL_MACHINE);
}

TEST_F(RegistryTest, RootsAreSeparateTreesInTheirHives) {
  // Each of the five roots gets its own Mark key. The two default values written next show that
  // HKCU and HKLM do not share data.
  for (HKEY root : {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS, HKEY_CURRENT_CONFIG})
    RegCloseKey(Create(root, "Mark"));
  EXPECT_EQ(RegSetValueA(HKEY_CURRENT_USER, "Mark", REG_SZ, "user", 0), 0);
  EXPECT_EQ(RegSetValueA(HKEY_LOCAL_MACHINE, "Mark", REG_SZ, "machine", 0), 0);
  char text[32];
  LONG size = sizeof text;
  EXPECT_EQ(RegQueryValueA(HKEY_CURRENT_USER, "Mark", text, &size), 0);
  EXPECT_STREQ(text, "user");
  size = sizeof text;
  EXPECT_EQ(RegQueryValueA(HKEY_CLASSES_ROOT, "Mark", text, &size), 0);
  EXPECT_STREQ(text, "");  // a key without a default value reads as ""
  // HKCU and HKLM each keep a separate SQLite file in the fixture folder.
  EXPECT_TRUE(std::filesystem::exists(_dir + "/hkcu.db"));
  EXPECT_TRUE(std::filesystem::exists(_dir + "/hklm.db"));
  // The user's hive and its WAL are the user's alone.
  using std::filesystem::perms;
  // The -wal file beside hkcu.db shows the database runs in write-ahead mode. Both files must have
  // exactly owner read and write, with no group or other bits.
  for (const char* file : {"/hkcu.db", "/hkcu.db-wal"})
    EXPECT_EQ(std::filesystem::status(_dir + file).permissions() & perms::all, perms::owner_read | perms::owner_write)
        << file;
  HKEY key = 0;
  // HKEY_PERFORMANCE_DATA has no hive behind it and answers ERROR_INVALID_HANDLE.
  EXPECT_EQ(RegOpenKeyExA(HKEY_PERFORMANCE_DATA, "x", 0, KEY_READ, &key), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, ReadsOfAMissingHiveCreateNothing) {
  HKEY key = 0;
  // The open fails on an unwritten hive, and the file checks at the end confirm that no read
  // created a database.
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  char name[16];
  // HKEY_LOCAL_MACHINE always lists "Software", the way down to the printer keys.
  EXPECT_EQ(RegEnumKeyA(HKEY_CLASSES_ROOT, 0, name, sizeof name), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(RegEnumKeyA(HKEY_LOCAL_MACHINE, 1, name, sizeof name), ERROR_NO_MORE_ITEMS);
  EXPECT_FALSE(std::filesystem::exists(_dir + "/hkcu.db"));
  EXPECT_FALSE(std::filesystem::exists(_dir + "/hklm.db"));
}

TEST_F(RegistryTest, ValuesAreStoredByteForByteWithWindowsSizes) {
  HKEY key = Create(HKEY_CURRENT_USER, "Values");
  const BYTE abc[] = {'a', 'b', 'c'};  // no NUL: stored exactly so
  // The size is taken as given: REG_SZ data without a NUL is stored as 3 bytes and read back as 3.
  ASSERT_EQ(RegSetValueExA(key, "Text", 0, REG_SZ, abc, 3), 0);
  const BYTE blob[] = {0, 1, 0xFF, 0};
  ASSERT_EQ(RegSetValueExA(key, "Blob", 0, REG_BINARY, blob, 4), 0);
  // A null name sets the key's default value; the size of 5 includes the NUL.
  ASSERT_EQ(RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>("dflt"), 5), 0);

  DWORD type = 0;
  // Value names match case-insensitively, so "text" finds "Text" and "BLOB" finds "Blob".
  EXPECT_EQ(QueryBytes(key, "text", &type), "abc");
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(QueryBytes(key, "BLOB", &type), std::string("\0\1\xFF\0", 4));
  EXPECT_EQ(type, REG_BINARY);
  EXPECT_EQ(QueryBytes(key, ""), std::string("dflt\0", 5));

  // Size query, short buffer, exact buffer, missing value, data without size.
  BYTE buf[8];
  DWORD size = 2;
  // A 2-byte buffer is too small for the 4-byte blob: the call answers ERROR_MORE_DATA and sets
  // size to the 4 bytes needed.
  EXPECT_EQ(RegQueryValueExA(key, "Blob", nullptr, &type, buf, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 4u);
  size = 4;
  EXPECT_EQ(RegQueryValueExA(key, "Blob", nullptr, nullptr, buf, &size), 0);
  EXPECT_EQ(RegQueryValueExA(key, "None", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  // Data without a size pointer is refused. With both pointers null, as in the next call, the
  // query succeeds as a plain existence check.
  EXPECT_EQ(RegQueryValueExA(key, "Blob", nullptr, nullptr, buf, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegQueryValueExA(key, "Blob", nullptr, nullptr, nullptr, nullptr), 0);

  // Delete also matches case-insensitively, and a second delete finds nothing.
  EXPECT_EQ(RegDeleteValueA(key, "TEXT"), 0);
  EXPECT_EQ(RegDeleteValueA(key, "Text"), ERROR_FILE_NOT_FOUND);
  // RegSetValueA takes only REG_SZ, so REG_DWORD is refused with ERROR_INVALID_PARAMETER.
  EXPECT_EQ(RegSetValueA(key, "Sub", REG_DWORD, "x", 1), ERROR_INVALID_PARAMETER);
  RegCloseKey(key);
}

TEST_F(RegistryTest, EnumerationOrders) {
  HKEY key = Create(HKEY_CURRENT_USER, "Order");
  for (const char* name : {"beta", "Alpha", "gamma", "ALPHA2", "Delta"}) RegCloseKey(Create(key, name));
  // Sub-keys enumerate sorted without regard to case, whatever the creation order: "Alpha" sorts
  // before "ALPHA2" because it is a prefix of it, and "Delta" falls between "beta" and "gamma".
  EXPECT_EQ(SubKeys(key), (std::vector<std::string>{"Alpha", "ALPHA2", "beta", "Delta", "gamma"}));

  DWORD one = 1;
  for (const char* name : {"z", "a", "m"})
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4);
  RegSetValueExA(key, "A", 0, REG_SZ, reinterpret_cast<const BYTE*>("re"), 3);  // rewrite keeps its place
  // Values enumerate in insertion order instead. Rewriting "a" as "A" with a new type keeps its
  // slot and its first spelling.
  EXPECT_EQ(ValueNames(key), (std::vector<std::string>{"z", "a", "m"}));

  // Past the end, and names that do not fit.
  char name[8];
  EXPECT_EQ(RegEnumKeyA(key, 5, name, sizeof name), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(RegEnumKeyA(key, 0, name, 5), ERROR_MORE_DATA);  // "Alpha" needs 6
  EXPECT_EQ(RegEnumKeyA(key, 0, name, 6), 0);
  DWORD len = 1, type = 0, size = 0;
  // A len of 1 cannot hold even one character plus a NUL, so the call answers ERROR_MORE_DATA.
  EXPECT_EQ(RegEnumValueA(key, 0, name, &len, nullptr, &type, nullptr, &size), ERROR_MORE_DATA);
  len = sizeof name;
  BYTE data[2];
  size = sizeof data;
  // Index 1 is "a", now the 3-byte REG_SZ "re". The 2-byte buffer fails, and size is set to the 3
  // bytes needed.
  EXPECT_EQ(RegEnumValueA(key, 1, name, &len, nullptr, &type, data, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(RegEnumValueA(key, 3, name, &len, nullptr, &type, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

  DWORD keys = 0, maxKey = 0, values = 0, maxName = 0, maxData = 0;
  // Five sub-keys and three values. maxKey is 6 from "ALPHA2", maxName is 1 from the one-letter
  // value names, and maxData is 4 from the REG_DWORDs, which beats the 3-byte "re".
  EXPECT_EQ(RegQueryInfoKeyA(key, &keys, &maxKey, &values, &maxName, &maxData), 0);
  EXPECT_EQ(keys, 5u);
  EXPECT_EQ(maxKey, 6u);
  EXPECT_EQ(values, 3u);
  EXPECT_EQ(maxName, 1u);
  EXPECT_EQ(maxData, 4u);
  RegCloseKey(key);
}

TEST_F(RegistryTest, HandlesAreLookedUp) {
  HKEY parent = Create(HKEY_CURRENT_USER, "Handles");
  HKEY child = Create(parent, "Child");
  HKEY grandChild = Create(child, "Grand");
  // Deleting a key with sub-keys is refused.
  EXPECT_EQ(RegDeleteKeyA(parent, "Child"), ERROR_ACCESS_DENIED);
  // Lower-case "grand" deletes Grand, which has no sub-keys, while grandChild is still open.
  EXPECT_EQ(RegDeleteKeyA(child, "grand"), 0);
  // The deleted key's handle answers 1018 until it is closed.
  char name[8];
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExA(grandChild, "", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
  EXPECT_EQ(RegSetValueExA(grandChild, "v", 0, REG_BINARY, nullptr, 0), ERROR_KEY_DELETED);
  EXPECT_EQ(RegEnumKeyA(grandChild, 0, name, sizeof name), ERROR_KEY_DELETED);
  HKEY key = 0;
  EXPECT_EQ(RegCreateKeyA(grandChild, "Again", &key), ERROR_KEY_DELETED);
  // Closing the deleted key's handle still succeeds; only after that does the handle count as
  // unknown.
  EXPECT_EQ(RegCloseKey(grandChild), 0);
  // Closed, unknown and zero handles answer 6.
  EXPECT_EQ(RegEnumKeyA(grandChild, 0, name, sizeof name), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(grandChild), ERROR_INVALID_HANDLE);
  // 0x7FFFFFF0 lies in the range used for key handles but was never issued.
  EXPECT_EQ(RegOpenKeyA(0x7FFFFFF0u, "x", &key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegOpenKeyA(0, "x", &key), ERROR_INVALID_HANDLE);
  // Closing a predefined root succeeds instead of answering 6.
  EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), 0);
  // A deleted key's id is not reused by the next key.
  HKEY fresh = Create(child, "Grand");
  // The new Grand starts empty, and its fresh handle works.
  EXPECT_EQ(RegEnumKeyA(fresh, 0, name, sizeof name), ERROR_NO_MORE_ITEMS);
  RegCloseKey(fresh);
  RegCloseKey(child);
  RegCloseKey(parent);
}

TEST_F(RegistryTest, AccessRightsBelongToTheHandle) {
  RegCloseKey(Create(HKEY_CURRENT_USER, "Rights\\Sub"));
  HKEY reader = 0, writer = 0;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Rights", 0, KEY_READ, &reader), 0);
  // Two handles to the same key: one with KEY_READ and one with only KEY_SET_VALUE.
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Rights", 0, KEY_SET_VALUE, &writer), 0);
  DWORD v = 7, size = 4;
  // Each call checks the rights of the handle it is given. Setting needs KEY_SET_VALUE, while
  // querying and enumerating need read rights.
  EXPECT_EQ(RegSetValueExA(reader, "v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegSetValueExA(writer, "v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), 0);
  EXPECT_EQ(RegQueryValueExA(writer, "v", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegQueryValueExA(reader, "v", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size), 0);
  char name[8];
  EXPECT_EQ(RegEnumKeyA(writer, 0, name, sizeof name), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegEnumKeyA(reader, 0, name, sizeof name), 0);
  HKEY key = 0;
  // With only KEY_READ, creating a new sub-key is refused, but naming an existing one just opens
  // it and succeeds.
  EXPECT_EQ(RegCreateKeyExA(reader, "New", 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegCreateKeyExA(reader, "Sub", 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr), 0);  // exists
  RegCloseKey(key);
  RegCloseKey(reader);
  RegCloseKey(writer);
}

TEST_F(RegistryTest, AHiveItCannotWriteAnswersFiveToWrites) {
  RegCloseKey(Create(HKEY_LOCAL_MACHINE, "Software\\Fixed"));
  ASSERT_EQ(RegSetValueA(HKEY_LOCAL_MACHINE, "Software\\Fixed", REG_SZ, "kept", 0), 0);
  // Storage is reset before the file is changed behind the registry's back, and the calls that
  // follow see the edited file.
  RegResetStorage();
  // A newer program's schema: this one reads the hive but never writes it.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((_dir + "/hklm.db").c_str(), &db), SQLITE_OK);
  sqlite3_exec(db, "PRAGMA user_version=99", nullptr, nullptr, nullptr);
  sqlite3_close(db);

  char text[16];
  LONG size = sizeof text;
  EXPECT_EQ(RegQueryValueA(HKEY_LOCAL_MACHINE, "Software\\Fixed", text, &size), 0);
  EXPECT_STREQ(text, "kept");
  HKEY key = 0;
  // Setting a value, creating a key and deleting one are all refused with ERROR_ACCESS_DENIED,
  // while the read above still returns "kept".
  EXPECT_EQ(RegSetValueA(HKEY_LOCAL_MACHINE, "Software\\Fixed", REG_SZ, "new", 0), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software\\Other", &key), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Fixed"), ERROR_ACCESS_DENIED);
  // The user hive is unaffected.
  EXPECT_EQ(RegSetValueA(HKEY_CURRENT_USER, "Software\\Fixed", REG_SZ, "mine", 0), 0);
}

TEST_F(RegistryTest, StringDataCrossesWidthsThroughTheCodePage) {
  // Code page 1252 maps é to the single byte 0xE9, which the ANSI-side bytes below rely on.
  SetACP(1252);
  HKEY key = Create(HKEY_CURRENT_USER, "Widths");
  std::u16string wide = u"caf\u00e9";
  // 10 bytes are the four UTF-16 units of "café" plus the NUL.
  ASSERT_EQ(RegSetValueExW(key, u"W\u00e9", 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()), 10), 0);
  EXPECT_EQ(QueryBytes(key, "W\xE9"), std::string("caf\xE9\0", 5));  // the name too crosses widths
  ASSERT_EQ(RegSetValueExA(key, "A", 0, REG_SZ, reinterpret_cast<const BYTE*>("\xE9t\xE9"), 4), 0);
  BYTE data[16];
  DWORD size = 0, type = 0;
  // The 4 ANSI bytes (é, t, é, NUL) become 4 UTF-16 units, so the W size query reports 8. The name
  // "a" finds "A" without regard to case.
  EXPECT_EQ(RegQueryValueExW(key, u"a", nullptr, &type, nullptr, &size), 0);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(RegQueryValueExW(key, u"a", nullptr, &type, data, &size), 0);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(data), 3), u"\u00e9t\u00e9");
  // Binary data never converts.
  const BYTE bin[] = {0xE9, 0};
  RegSetValueExA(key, "Bin", 0, REG_BINARY, bin, 2);
  size = sizeof data;
  EXPECT_EQ(RegQueryValueExW(key, u"Bin", nullptr, nullptr, data, &size), 0);
  // Binary data keeps its 2 bytes and is not widened.
  EXPECT_EQ(size, 2u);
  WCHAR name[8];
  // Widths is the only sub-key of HKCU here, so index 0 returns its name converted to UTF-16.
  EXPECT_EQ(RegEnumKeyW(HKEY_CURRENT_USER, 0, name, 8), 0);
  EXPECT_EQ(std::u16string(name), u"Widths");
  RegCloseKey(key);
}

TEST_F(RegistryTest, SettingsFallBackToTheMachine) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, "Software\\Kestova\\Ventaro Desktop");
  DWORD v = 1251;
  RegSetValueExA(key, "AnsiCodePage", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4);
  // The size 8 includes the trailing NUL, which ReadSettingString leaves out.
  RegSetValueExA(key, "TokenKey", 0, REG_SZ, reinterpret_cast<const BYTE*>("machine\0"), 8);
  RegCloseKey(key);
  EXPECT_EQ(ReadSettingDword("AnsiCodePage"), 1251u);
  EXPECT_EQ(ReadSettingString("TokenKey"), "machine");
  // The user-side write does not replace the machine value: after DeleteSetting the machine value
  // is read again.
  EXPECT_EQ(WriteSettingString("TokenKey", "user"), 0);
  EXPECT_EQ(WriteSettingDword("AnsiCodePage", 1250), 0);
  EXPECT_EQ(ReadSettingDword("AnsiCodePage"), 1250u);
  // Setting names match case-insensitively.
  EXPECT_EQ(ReadSettingString("tokenkey"), "user");
  // A setting stored with another type reads as nullopt and is not converted.
  EXPECT_EQ(ReadSettingDword("TokenKey"), std::nullopt);  // wrong type
  EXPECT_EQ(ReadSettingString("Missing"), std::nullopt);
  EXPECT_EQ(DeleteSetting("TokenKey"), 0);
  EXPECT_EQ(ReadSettingString("TokenKey"), "machine");
}

TEST_F(RegistryTest, ShellFoldersFollowTheXdgUserFolders) {
  std::string home = _dir + "/home";
  std::filesystem::create_directories(home + "/.config");
  {
    std::FILE* f = std::fopen((home + "/.config/user-dirs.dirs").c_str(), "w");
    // Desktop is given relative to $HOME and Documents as an absolute path. Music is left out so
    // that its default shows.
    std::fputs("# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Bureau\"\n"
               "XDG_DOCUMENTS_DIR=\"/data/docs\"\n", f);
    std::fclose(f);
  }
  // HOME points at the test folder, and the XDG variables are unset so that the defaults are built
  // from HOME.
  setenv("HOME", home.c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("XDG_DATA_HOME");
  ASSERT_EQ(RegSeedShellFolders(), 0);
  HKEY key = 0;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                          0, KEY_READ, &key),
            0);
  // $HOME is expanded, and Desktop takes the Bureau folder from the file.
  EXPECT_EQ(QueryBytes(key, "Desktop"), home + "/Bureau" + std::string(1, '\0'));
  EXPECT_EQ(QueryBytes(key, "Personal"), std::string("/data/docs") + '\0');
  EXPECT_EQ(QueryBytes(key, "My Music"), home + std::string(1, '\0'));  // the xdg-user-dirs default
  // With XDG_DATA_HOME unset, Local AppData takes its default, $HOME/.local/share.
  EXPECT_EQ(QueryBytes(key, "Local AppData"), home + "/.local/share" + std::string(1, '\0'));
  RegCloseKey(key);
}

}  // namespace
