/*
 * Checks the registry service's replies byte for byte, the split of a full key path into a root
 * and a sub-key, and the system folder request. Each request is built by RegistryRequest from a
 * method code and its fields, then sent, and the reply is compared with an expected string.
 * RegistryServiceTest gives each test a fresh private registry holding the keys Test and Test\Sub,
 * a few values and a handle that is already closed. The rows of RepliesByteForByte share that
 * registry and run in order, so later rows read what earlier rows wrote or deleted.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/registry/registry.h"
#include "protocol/protocol-registry.h"
#include "registry_fixture.h"
#include "request_builder.h"

using namespace win;

namespace {

// Reply bytes written as hex ("00 00 00 EA"); blanks are ignored.
std::string Hex(const std::string& text) {
  // Blanks are dropped first, so a byte may be split across a blank as in "6400 00"; any odd digit
  // left at the end is ignored.
  std::string bytes, digits;
  for (char c : text)
    if (c != ' ') digits += c;
  // Each pair of hex digits becomes one byte: "00000006" gives four bytes, the last of value 6.
  for (size_t i = 0; i + 1 < digits.size(); i += 2) bytes += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
  return bytes;
}

// A text reply: the text and its NUL.
std::string Z(const std::string& text) { return text + '\0'; }

// '#' in the expected reply stands for a decimal number (a handle id).
bool Matches(const std::string& expected, const std::string& actual) {
  // a is the read position in actual, and it only moves forward.
  size_t a = 0;
  for (char e : expected) {
    // A '#' consumes the longest run of decimal digits, and at least one. A minus sign is not a
    // digit, so a negative id fails to match.
    if (e == '#') {
      size_t start = a;
      while (a < actual.size() && isdigit(static_cast<unsigned char>(actual[a]))) ++a;
      if (a == start) return false;
    } else if (a >= actual.size() || actual[a++] != e) {
      return false;
    }
  }
  // Trailing bytes in actual that expected does not cover make the match fail.
  return a == actual.size();
}

// Turns a reply into text for failure messages, and shows a missing reply as a marker rather than
// an empty string.
std::string Printable(const std::optional<std::string>& reply) {
  if (!reply) return "<no reply>";
  std::string out;
  // Four chars hold a backslash, two hex digits and the terminating NUL that snprintf writes.
  char hex[4];
  for (unsigned char c : *reply) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      // A byte outside printable ASCII shows as e.g. \00 or \EA, so NULs and length fields stay
      // visible.
      std::snprintf(hex, sizeof hex, "\\%02X", c);
      out += hex;
    }
  }
  return out;
}

// The fixture keeps _test (Test) and _sub (Test\Sub) open for the rows to use.
class RegistryServiceTest : public FreshRegistry {
 protected:
  void SetUp() override {
    FreshRegistry::SetUp();
    // Creating Test\Sub also creates Test, which the following open depends on.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Test\\Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &_sub, nullptr),
              0);
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Test", 0, KEY_ALL_ACCESS, &_test), 0);
    // The size 4 counts the NUL of "abc", and the rows expect it back as 5 bytes of reply.
    ASSERT_EQ(RegSetValueExA(_test, "Text", 0, REG_SZ, reinterpret_cast<const BYTE*>("abc"), 4), 0);
    // The default value of Test, which "query default" and "read default" read back.
    ASSERT_EQ(RegSetValueA(HKEY_CURRENT_USER, "Test", REG_SZ, "dflt", 0), 0);
    // This gives HKEY_CURRENT_CONFIG a Cfg key for "read prefix root", which reaches that root
    // through a shortened name.
    ASSERT_EQ(RegSetValueA(HKEY_CURRENT_CONFIG, "Cfg", REG_SZ, "c", 0), 0);
    HKEY closed = 0;
    // The handle is opened and closed at once, so _closed holds a handle value that is no longer
    // valid; rows using it expect code 6.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Test", 0, KEY_READ, &closed), 0);
    ASSERT_EQ(RegCloseKey(closed), 0);
    _closed = closed;
  }
  HKEY _test = 0, _sub = 0, _closed = 0;
};

// The rows cover each method code with good, zero-handle, closed-handle and truncated requests; a
// truncated request leaves out the last field.
TEST_F(RegistryServiceTest, RepliesByteForByte) {
  using R = RegistryRequest;
  // cu is passed as a U32. "create ex root" prints it as 2147483649 and "open root" as
  // -2147483647, which are the same 32 bits 0x80000001 read unsigned and signed.
  const HKEY cu = HKEY_CURRENT_USER;
  struct Row {
    const char* what;
    // A std::function builds the request only when its row runs, so lambdas that capture this read
    // the handles set up by SetUp.
    std::function<R()> request;
    // An empty string means a reply of zero bytes, which is not the same as no reply at all.
    std::optional<std::string> reply;  // none: no reply at all
  } rows[] = {
      {"close 0", [] { return R(1).U32(0); }, Z("{\"response\": -1}")},
      {"close closed", [&] { return R(1).U32(_closed); }, Z("{\"response\": 6}")},
      {"close short", [] { return R(1).U16(0); }, Z("{\"response\": -1}")},
      {"create ex new", [&] { return R(3).U32(cu).S("New\\Key").S("").U32(0).U32(KEY_ALL_ACCESS); },
       Z("{\"key\": #, \"disposition\": 1}")},
      {"create ex again", [&] { return R(3).U32(cu).S("new\\KEY").S("").U32(0).U32(KEY_ALL_ACCESS); },
       Z("{\"key\": #, \"disposition\": 2}")},
      {"create ex root", [&] { return R(3).U32(cu).S("").S("").U32(0).U32(KEY_READ); },
       Z("{\"key\": 2147483649, \"disposition\": 2}")},
      {"create ex 0", [] { return R(3).U32(0).S("x").S("").U32(0).U32(0); }, Z("{\"errCode\": -1}")},
      {"create ex short", [] { return R(3).U32(1).S("x"); }, Z("{\"key\": 0}")},
      {"create", [&] { return R(2).U32(cu).S("A\\B"); }, Z("{\"key\": #}")},
      {"create closed", [&] { return R(2).U32(_closed).S("A"); }, Z("{\"errCode\": 6}")},
      {"open root", [&] { return R(8).U32(cu).S(""); }, Z("{\"key\": -2147483647}")},
      {"open", [&] { return R(8).U32(cu).S("TEST\\sub"); }, Z("{\"key\": #}")},
      {"open missing", [&] { return R(8).U32(cu).S("Nope"); }, Z("{\"errCode\": 2}")},
      {"open 0", [] { return R(8).U32(0).S(""); }, Z("{\"errCode\": -1}")},
      {"open ex", [&] { return R(9).U32(cu).S("Test").U32(0).U32(KEY_READ); }, Z("{\"key\": #}")},
      {"open ex 0", [] { return R(9).U32(0).S("Test").U32(0).U32(KEY_READ); }, Z("{\"errCode\": -1}")},
      {"open ex short", [&] { return R(9).U32(cu).S("Test").U32(0); }, Z("{\"key\": 0}")},
      {"query ex size 0", [&] { return R(11).U32(_test).S("Text").U32(0); },
       Hex("00000000 00000001 00000005 61626300 00")},
      {"query ex size 4", [&] { return R(11).U32(_test).S("text").U32(4); },
       Hex("00000000 00000001 00000005 61626300 00")},
      {"query ex huge size", [&] { return R(11).U32(_test).S("Text").U32(0xFFFFFFF0); },
       Hex("00000000 00000001 00000005 61626300 00")},
      {"query ex size wraps to 0", [&] { return R(11).U32(_test).S("Text").U32(0xFFFFFFFF); }, Hex("000000EA")},
      {"query ex huge size closed", [&] { return R(11).U32(_closed).S("Text").U32(0xFFFFFFF0); }, Hex("00000006")},
      {"query ex size 2", [&] { return R(11).U32(_test).S("Text").U32(2); }, Hex("000000EA")},
      {"query ex missing", [&] { return R(11).U32(_test).S("Missing").U32(0); }, Hex("FFFFFFFF")},
      {"query ex missing sized", [&] { return R(11).U32(_test).S("Missing").U32(8); }, Hex("00000002")},
      {"query ex 0", [] { return R(11).U32(0).S("Text").U32(0); }, Hex("FFFFFFFF")},
      {"query ex closed", [&] { return R(11).U32(_closed).S("Text").U32(8); }, Hex("00000006")},
      {"query ex short", [&] { return R(11).U32(_test).S("Text"); }, std::string()},
      {"query default", [&] { return R(10).U32(cu).S("Test").U32(0); }, Hex("00000000 00000006 64666C7400 00")},
      {"query no default", [&] { return R(10).U32(_test).S("Sub").U32(0); }, Hex("00000000 00000002 00 00")},
      {"query short", [&] { return R(10).U32(cu); }, std::string()},
      {"read missing key", [] { return R(15).S("HKEY_CURRENT_USER\\Nope").S("x"); }, Hex("00000002")},
      {"read missing value", [] { return R(15).S("HKEY_CURRENT_USER\\Test").S("x"); }, Hex("00000002")},
      {"read value", [] { return R(15).S("HKEY_CURRENT_USER\\Test").S("Text"); },
       Hex("00000000 00000001 00000005 61626300 00")},
      {"read default", [] { return R(15).S("HKEY_CURRENT_USER\\Test").S(""); },
       Hex("00000000 00000001 00000006 64666C7400 00")},
      {"read abbreviation", [] { return R(15).S("HKCU\\Test").S("Text"); }, Hex("FFFFFFFF")},
      {"read no backslash", [] { return R(15).S("HKEY_CURRENT_USER").S("Text"); }, Hex("FFFFFFFF")},
      {"read prefix root", [] { return R(15).S("HKEY_CURRENT\\Cfg").S(""); }, Hex("00000000 00000001 00000003 6300 00")},
      {"read short", [] { return R(15).S("HKEY_CURRENT_USER\\Test"); }, std::string()},
      {"write creates", [] { return R(16).S("HKEY_CURRENT_USER\\W\\New").S("v").U32(0xFFFFFFFF).LS("xyz"); },
       Z("{\"response\": 0}")},
      {"read written", [] { return R(15).S("HKEY_CURRENT_USER\\W\\New").S("v"); },
       Hex("00000000 00000001 00000004 78797A 00")},
      {"write default", [] { return R(16).S("HKEY_CURRENT_USER\\W").S("").U32(1).LS("d"); }, Z("{\"response\": 0}")},
      {"read written default", [] { return R(15).S("HKEY_CURRENT_USER\\W").S(""); },
       Hex("00000000 00000001 00000003 6400 00")},
      {"write bad root", [] { return R(16).S("HKCU\\W").S("v").U32(1).LS("x"); }, Z("{\"response\": -1}")},
      {"write short", [] { return R(16).S("HKEY_CURRENT_USER\\W").S("v").U32(1); }, Z("{\"response\": -1}")},
      {"set ex", [&] { return R(13).U32(_test).S("S").U32(REG_SZ).LS("hi"); }, Z("{\"response\": 0}")},
      {"set ex no NUL", [&] { return R(11).U32(_test).S("S").U32(0); }, Hex("00000000 00000001 00000003 6869 00")},
      {"set ex 0", [] { return R(13).U32(0).S("S").U32(REG_SZ).LS("hi"); }, Z("{\"response\": -1}")},
      {"set", [&] { return R(12).U32(_test).S("SV").U32(REG_SZ).LS("val"); }, Z("{\"response\": 0}")},
      {"set stored", [&] { return R(10).U32(_test).S("SV").U32(0); }, Hex("00000000 00000005 76616C00 00")},
      {"set not text", [&] { return R(12).U32(_test).S("SV").U32(REG_DWORD).LS("1"); }, Z("{\"response\": 87}")},
      {"enum key", [&] { return R(6).U32(_test).U32(0).U32(3); }, Z("{\"response\":{\"name\":\"Sub\"}}")},
      {"enum key short name", [&] { return R(6).U32(_test).U32(0).U32(2); }, Z("{\"errCode\": 234}")},
      {"enum key zero name", [&] { return R(6).U32(_test).U32(0).U32(0); }, Z("{\"errCode\": 234}")},
      {"enum key end", [&] { return R(6).U32(_test).U32(2).U32(10); }, Z("{\"errCode\": 259}")},
      {"enum key 0", [] { return R(6).U32(0).U32(0).U32(10); }, Z("{\"errCode\": -1}")},
      {"enum key short", [&] { return R(6).U32(_test).U32(0); }, Z("{\"response\": false}")},
      {"enum value", [&] { return R(7).U32(_test).U32(0).U32(10).U32(10); },
       Z("{\"response\":{\"name\":\"Text\",\"type\":1,\"value\":\"abc\"}}")},
      {"enum value huge sizes", [&] { return R(7).U32(_test).U32(0).U32(0xFFFFFFF0).U32(0xFFFFFFF0); },
       Z("{\"response\":{\"name\":\"Text\",\"type\":1,\"value\":\"abc\"}}")},
      {"enum value small data", [&] { return R(7).U32(_test).U32(0).U32(10).U32(2); }, Z("{\"errCode\": 234}")},
      {"enum value zero name", [&] { return R(7).U32(_test).U32(0).U32(0).U32(10); }, Z("{\"errCode\": 234}")},
      {"enum value end", [&] { return R(7).U32(_test).U32(9).U32(10).U32(10); }, Z("{\"errCode\": 259}")},
      {"enum value short", [&] { return R(7).U32(_test).U32(0).U32(10); }, Z("{\"response\": false}")},
      {"delete key with sub-keys", [&] { return R(4).U32(cu).S("Test"); }, Z("{\"response\": 5}")},
      {"delete key 0", [] { return R(4).U32(0).S("Test"); }, Z("{\"response\": -1}")},
      {"delete value", [&] { return R(5).U32(_test).S("s"); }, Z("{\"response\": 0}")},
      {"delete value again", [&] { return R(5).U32(_test).S("S"); }, Z("{\"response\": 2}")},
      {"delete value 0", [] { return R(5).U32(0).S("S"); }, Z("{\"response\": -1}")},
      {"delete key", [&] { return R(4).U32(_test).S("sub"); }, Z("{\"response\": 0}")},
      {"deleted handle", [&] { return R(11).U32(_sub).S("").U32(0); }, Hex("FFFFFFFF")},
      {"deleted handle sized", [&] { return R(11).U32(_sub).S("").U32(4); }, Hex("000003FA")},
      {"close deleted", [&] { return R(1).U32(_sub); }, Z("{\"response\": 0}")},
      {"folder unknown", [] { return R(14).S("NoSuchFolder"); }, Z("{\"response\": false}")},
      {"folder short", [] { return R(14); }, Z("{\"response\": false}")},
      {"method 17", [] { return R(17).U32(0); }, std::nullopt},
      {"method 0", [] { return R(0); }, std::nullopt},
  };
  // The order matters: "set ex no NUL" reads what "set ex" stored, "delete value again" follows
  // "delete value", and the deleted-handle rows follow "delete key".
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    std::optional<std::string> reply = row.request().Send();
    // Here ASSERT stops at the first row that differs in whether a reply came, since the rows
    // after it depend on the state this row left.
    ASSERT_EQ(reply.has_value(), row.reply.has_value()) << Printable(reply);
    if (reply) {
      // Matches lets '#' stand for handle ids, which change from run to run.
      EXPECT_TRUE(Matches(*row.reply, *reply)) << Printable(reply) << " expected " << Printable(row.reply);
    }
  }
  // A request without a readable method code gets no reply.
  util::BufferReader empty(std::span<const uint8_t>{});
  // This receives the reply length, and the test expects a null reply.
  uint32_t length = 0;
  EXPECT_EQ(rurRegistryHandler(nullptr, &empty, &length), nullptr);
}

// The cases expect that the text before the first backslash must be a case-sensitive prefix of a
// root name. HKEY_CURRENT_CONFIG is chosen before the other roots it shares a prefix with, so
// "HKEY_", "HKEY_CURRENT" and even "" select it. A full HKEY_CURRENT_USER still selects that root.
TEST(RegSplitRoot, PrefixesSelectTheFirstRootInOrder) {
  const struct {
    const char* path;
    // 1 on success and -1 when there is no backslash or no root matches.
    int result;
    HKEY root;
    const char* sub;
  } cases[] = {
      {"HKEY_CURRENT_USER\\Software\\X", 1, HKEY_CURRENT_USER, "Software\\X"},
      {"HKEY_LOCAL_MACHINE\\", 1, HKEY_LOCAL_MACHINE, ""},
      {"HKEY_USERS\\.DEFAULT", 1, HKEY_USERS, ".DEFAULT"},
      {"HKEY_CLASSES_ROOT\\.txt", 1, HKEY_CLASSES_ROOT, ".txt"},
      {"HKEY_CURRENT_CONFIG\\a", 1, HKEY_CURRENT_CONFIG, "a"},
      {"HKEY_CURRENT\\a", 1, HKEY_CURRENT_CONFIG, "a"},
      {"HKEY_\\a\\b", 1, HKEY_CURRENT_CONFIG, "a\\b"},
      {"HKEY_U\\a", 1, HKEY_USERS, "a"},
      {"HKEY_L\\a", 1, HKEY_LOCAL_MACHINE, "a"},
      {"\\a", 1, HKEY_CURRENT_CONFIG, "a"},
      {"HKCU\\a", -1, 0, ""},
      {"HKEY_CURRENT_USERX\\a", -1, 0, ""},
      {"hkey_current_user\\a", -1, 0, ""},
      {"HKEY_CURRENT_USER", -1, 0, ""},
      {"", -1, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Each case starts from root 0 and an empty sub, and a failing case expects them still at
    // those values.
    HKEY root = 0;
    std::string sub;
    EXPECT_EQ(RegSplitRoot(c.path, &root, &sub), c.result);
    EXPECT_EQ(root, c.root);
    EXPECT_EQ(sub, c.sub);
  }
}

using SystemFolderTest = FreshRegistry;

TEST_F(SystemFolderTest, AnswersTheXdgFolderAsAJsonString) {
  // Quotes and a backslash in HOME check that the path in the JSON reply is escaped.
  std::string home = _dir + "/we \"said\" \\ here";
  std::filesystem::create_directories(home + "/.config");
  setenv("HOME", home.c_str(), 1);
  // With XDG_CONFIG_HOME unset, the expected folder is built from HOME alone.
  unsetenv("XDG_CONFIG_HOME");
  auto reply = RegistryRequest(14).S("Desktop").Send();
  ASSERT_TRUE(reply);
  std::string escaped = _dir + "/we \\\"said\\\" \\\\ here/Desktop";
  EXPECT_EQ(*reply, Z("{\"response\": {\"path\": \"" + escaped + "\"}}"));
}

}  // namespace
