// The preferred-printer text read on its own: the character set names of
// "CHARSET=" and the face of "FONT=", which must fit the 32-character face
// field of a font.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "platform/gdi/gditypes.h"
#include "printwell/printwell.h"
#include "printwell/ui/win/win3preferred.h"

// Each of the 18 names is tried five ways: as written, after WFCHARSET-, in lower case, in lower
// case after wfcharset-, and as its 1-based place in the table. WIN-GREEK is the eleventh row, so
// "11" also gives 161.
TEST(PreferredCharset, EveryNameAndNumberOfTheTable) {
  struct Row {
    const char* name;
    int32_t charset;
  };
  const Row rows[] = {
      {"DEFAULT", 1},          {"WIN-OEM", 255},         {"WIN-SYMBOL", 2},     {"WIN-SHIFTJIS", 128},
      {"WIN-HANGUL", 129},     {"WIN-GB2312", 134},      {"WIN-CHINESEBIG5", 136}, {"WIN-JOHAB", 130},
      {"WIN-HEBREW", 177},     {"WIN-ARABIC", 178},      {"WIN-GREEK", 161},    {"WIN-TURKISH", 162},
      {"WIN-VIETNAMESE", 163}, {"WIN-THAI", 222},        {"WIN-EASTEUROPE", 238}, {"WIN-RUSSIAN", 204},
      {"WIN-MAC", 77},         {"WIN-BALTIC", 186},
  };
  int number = 1;
  for (const Row& row : rows) {
    std::string name = row.name;
    std::string lower;
    // tolower is given an unsigned char so every byte value is in its allowed range.
    for (char c : name) lower += static_cast<char>(tolower(static_cast<unsigned char>(c)));
    for (const std::string& value : {name, "WFCHARSET-" + name, lower, "wfcharset-" + lower, std::to_string(number)})
      EXPECT_EQ(w3CharsetOf(value.c_str()), row.charset) << value;
    ++number;
  }
}

TEST(PreferredCharset, NamesMatchByTheirLengthAndNumbersOnlyWhole) {
  struct Case {
    const char* value;
    int32_t charset;
  };
  const Case cases[] = {
      {"WIN-GREEKISH", 161},   // a name followed by further letters still matches
      {"DEFAULTS", 1},
      {"WFCHARSET-WIN-MAC;", 77},
      {"", 0},                 // nothing matches: ANSI_CHARSET
      {"0", 0},
      {"19", 0},
      {"01", 0},               // a two-character value is no one-digit number
      {"1 ", 0},
      {"100", 0},              // nor a three-character one a two-digit number
      {"WIN", 0},
      {"WIN-", 0},
      {"DEFAUL", 0},
      {"XDEFAULT", 0},
      {"WFCHARSET-", 0},
      {"WFCHARSET-1", 0},
      {" DEFAULT", 0},
  };
  // The quotes around the value in the failure message make the empty and trailing-blank cases
  // visible.
  for (const Case& c : cases) EXPECT_EQ(w3CharsetOf(c.value), c.charset) << '"' << c.value << '"';
}

// Faces of 40, 31 and 32 characters all keep the first 31, one under LF_FACESIZE's 32, which
// leaves room for the terminator. A short face is kept whole.
TEST(PreferredFont, AFaceLongerThanTheFieldIsCutTo31Characters) {
  const std::string face40 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn";
  ASSERT_EQ(face40.size(), 40u);
  struct Case {
    std::string face;
    std::u16string kept;
  };
  const Case cases[] = {
      {face40, u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcde"},
      {face40.substr(0, 31), u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcde"},
      {face40.substr(0, 32), u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcde"},
      {"Courier New", u"Courier New"},
  };
  for (const Case& c : cases) {
    std::string text = "Some Printer;FONT=" + c.face + ";CHARSET=WIN-GREEK";
    // The call rewrites the buffer in place, and the test expects it to read SPOOLER afterwards.
    // The face and WIN-GREEK's 161 are kept as the preferred font.
    w3PreferredPrinterSet(text.data());
    EXPECT_STREQ(text.c_str(), "SPOOLER");
    const W3PreferredFont& font = w3PreferredFont();
    EXPECT_EQ(font.face, c.kept) << c.face;
    EXPECT_LE(font.face.size(), size_t{win::LF_FACESIZE - 1});
    EXPECT_EQ(font.charset, 161);
    // Clearing empties the face, so each case starts without a preferred font.
    w3PreferredPrinterClr(nullptr);
    EXPECT_TRUE(w3PreferredFont().face.empty());
  }
}
