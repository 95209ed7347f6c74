#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <vector>

#include "platform/codepage.h"
#include "platform/winerror.h"

using namespace win;

namespace {

struct AcpGuard {
  UINT saved = GetACP();
  ~AcpGuard() { SetACP(saved); }
};

TEST(CodePage, DefaultIs1252) {
  EXPECT_EQ(GetACP(), 1252u);
  EXPECT_EQ(GetOEMCP(), 850u);
}

TEST(CodePage, EveryByteRoundTripsInEverySingleByteCodePage) {
  for (UINT cp : {1250u, 1251u, 1252u, 1253u, 1254u, 1257u, 850u, 437u}) {
    SCOPED_TRACE(cp);
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    std::u16string wide = ToWide(all, cp);
    ASSERT_EQ(wide.size(), 256u);  // one byte is one character
    EXPECT_EQ(FromWide(wide, cp), all);
    EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(all, cp), cp), all);
  }
}

// The published mappings, one line per code page (make_codepage_tables.py):
// 256 entries, the character of each byte or nullopt where it is undefined.
struct PublishedTable {
  UINT cp = 0;
  std::vector<std::optional<char16_t>> chars;
};

std::vector<PublishedTable> ReadPublishedTables() {
  const char* source = std::getenv("VNT_SOURCE_DIR");
  std::ifstream in(std::string(source ? source : ".") + "/tests/platform/codepage_tables.txt");
  std::vector<PublishedTable> tables;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    PublishedTable table;
    fields >> table.cp;
    std::string entry;
    while (fields >> entry)
      table.chars.push_back(entry == "-" ? std::nullopt
                                         : std::optional<char16_t>(static_cast<char16_t>(std::stoul(entry, nullptr, 16))));
    tables.push_back(std::move(table));
  }
  return tables;
}

// Every byte gives the published character; a byte the code page leaves
// undefined keeps its value. Every byte comes back unchanged, except an
// undefined one whose value the page defines at another byte (857's 0xD5
// reads as U+00D5, which is written back as 0xE5, the byte that defines it).
TEST(CodePage, SingleByteTablesMatchThePublishedMappings) {
  auto tables = ReadPublishedTables();
  ASSERT_GE(tables.size(), 20u) << "tests/platform/codepage_tables.txt not found";
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  for (const auto& table : tables) {
    SCOPED_TRACE(table.cp);
    ASSERT_EQ(table.chars.size(), 256u);
    ASSERT_TRUE(IsValidCodePage(table.cp));
    std::u16string wide = ToWide(all, table.cp);
    ASSERT_EQ(wide.size(), 256u);
    std::string back = FromWide(wide, table.cp);
    ASSERT_EQ(back.size(), 256u);
    for (int b = 0; b < 256; ++b) {
      char16_t expected = table.chars[b].value_or(static_cast<char16_t>(b));
      EXPECT_EQ(static_cast<int>(wide[b]), static_cast<int>(expected)) << "byte " << b;
      bool keptValueDefinedElsewhere =
          !table.chars[b] && std::find(table.chars.begin(), table.chars.end(), expected) != table.chars.end();
      uint8_t backByte = static_cast<uint8_t>(back[b]);
      if (keptValueDefinedElsewhere)
        EXPECT_EQ(table.chars[backByte], expected) << "byte " << b;
      else
        EXPECT_EQ(backByte, b) << "byte " << b;
    }
  }
}

TEST(CodePage, KnownCharacters) {
  struct Case {
    UINT cp;
    uint8_t byte;
    char16_t wide;
  } cases[] = {
      {1252, 0xE9, u'é'}, {1252, 0x80, u'€'}, {1252, 0x81, u'\u0081'}, {1252, 0x9D, u'\u009D'},
      {1251, 0xC0, u'А'}, {850, 0x82, u'é'},  {1252, 0x41, u'A'},
      {1255, 0xE0, u'א'}, {1255, 0xFA, u'ת'}, {1258, 0xC3, u'\u0102'}, {1258, 0x41, u'A'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cp);
    EXPECT_EQ(ToWide(std::string(1, static_cast<char>(c.byte)), c.cp), std::u16string(1, c.wide));
    EXPECT_EQ(FromWide(std::u16string(1, c.wide), c.cp), std::string(1, static_cast<char>(c.byte)));
  }
}

TEST(CodePage, UnmappableBecomesQuestionMark) {
  EXPECT_EQ(FromWide(u"a\u4e2db", 1252), "a?b");
}

TEST(CodePage, AcpSettingIsUsedNotTheLocale) {
  AcpGuard guard;
  EXPECT_EQ(AnsiToUtf8("\xE9"), "\xC3\xA9");
  SetACP(1251);
  EXPECT_EQ(AnsiToUtf8("\xE9"), "\xD0\xB9");  // й
  SetACP(99999);                              // unknown: ignored
  EXPECT_EQ(GetACP(), 1251u);
}

TEST(CodePage, MultiByteCodePageUsesIconv) {
  EXPECT_EQ(ToWide("\x82\xa0", 932), u"あ");
  EXPECT_EQ(FromWide(u"あ", 932), "\x82\xa0");
}

// A large text of every kind of input: ASCII runs, characters the code page
// holds and characters it lacks (from all over the BMP), characters above
// U+FFFF, NULs and malformed UTF-8 of every shape.
std::string LargeMixedText(size_t size, UINT cp) {
  std::mt19937 random(12345);
  auto pick = [&random](uint32_t below) { return static_cast<uint32_t>(random() % below); };
  auto utf8 = [](char32_t c) {
    return WideToUtf8(c < 0x10000 ? std::u16string(1, static_cast<char16_t>(c))
                                  : std::u16string{static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)),
                                                   static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF))});
  };
  const char* malformed[] = {
      "\xC3", "\xC0\x80", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF8\x88\x80\x80\x80",
      "\xFF", "\x80\xBF", "\xE2\x82",     "\xF0\x9F\x98"};
  std::string text;
  while (text.size() < size) {
    switch (pick(7)) {
      case 0: text += std::string(1 + pick(40), static_cast<char>('a' + pick(26))); break;
      case 1: text += WideToUtf8(ToWide(std::string(1, static_cast<char>(0x80 + pick(128))), cp)); break;
      case 2: {
        char32_t c = 0x80 + pick(0xFFFF - 0x80);
        if (c < 0xD800 || c > 0xDFFF) text += utf8(c);
        break;
      }
      case 3: text += utf8(0x10000 + pick(0x100000)); break;
      case 4: text += malformed[pick(std::size(malformed))]; break;
      case 5: text += static_cast<char>(pick(256)); break;
      default: text += std::string(1, '\0') + " ,.;\r\n"; break;
    }
  }
  return text + "\xE2\x82";  // cut short at the very end
}

// The whole text converted at once gives what converting it one UTF-16 unit
// at a time gives, byte for byte, in single-byte and multi-byte code pages.
TEST(CodePage, WholeTextAgreesWithUnitByUnitConversion) {
  for (UINT cp : {1252u, 1251u, 1255u, 1258u, 874u, 857u, 437u, 932u, 936u, 949u, 950u}) {
    SCOPED_TRACE(cp);
    const bool multiByte = cp == 932 || cp == 936 || cp == 949 || cp == 950;
    const std::string text = LargeMixedText(multiByte ? 200'000 : 2'000'000, cp);
    const std::u16string wide = Utf8ToWide(text);
    std::string unitByUnit;
    for (char16_t unit : wide) unitByUnit += FromWide(std::u16string_view(&unit, 1), cp);
    EXPECT_EQ(FromWide(wide, cp), unitByUnit);
    EXPECT_EQ(Utf8ToAnsi(text, cp), unitByUnit);
  }
}

TEST(CodePage, Utf8Conversions) {
  EXPECT_EQ(Utf8ToWide("a\xC3\xA9\xF0\x9F\x98\x80"), u"aé\U0001F600");
  EXPECT_EQ(WideToUtf8(u"aé\U0001F600"), "a\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(Utf8ToWide("\xC3"), u"\uFFFD");        // truncated sequence
  EXPECT_EQ(Utf8ToWide("\xC0\x80"), u"\uFFFD\uFFFD");  // overlong
  EXPECT_EQ(WideToUtf8(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");
}

TEST(CodePage, WindowsShapedCalls) {
  WCHAR wide[8];
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "ab\xE9", -1, nullptr, 0), 4);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "ab\xE9", -1, wide, 8), 4);
  EXPECT_EQ(std::u16string(wide), u"abé");
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 3, wide, 2), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

  char narrow[8];
  BOOL used = FALSE;
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"é\u4e2d", 2, narrow, 8, "_", &used), 2);
  EXPECT_EQ(std::string(narrow, 2), "\xE9_");
  EXPECT_TRUE(used);
}

}  // namespace
