/*
 * Drives ParseTolerantJson through tables of lenient inputs. Each input's built value is dumped
 * compactly and compared with strict JSON, and the count of recovered errors is checked too.
 * Further tests check three things: numbers outside the double range keep their slot, the error
 * cap (30 unless a second argument raises it) sets stopped while keeping what was built, and
 * nesting past 64 levels stops reading.
 */
#include <gtest/gtest.h>

#include <string>

#include "util/tolerant-json.h"

using nlohmann::json;
using util::ParseTolerantJson;

namespace {

struct LenientCase {
  const char* what;
  const char* text;
  const char* expected;  // strict JSON of the value built
  // Number of problems the parser recovered from; leniencies such as comments, trailing commas or
  // joined literals count none.
  int errors;
};

// Integers past the signed 64-bit range fall back to a double: 12345678901234567890 is above
// 9223372036854775807. An empty text gives null with no error.
const LenientCase kLenient[] = {
    {"strict JSON", R"({"a": [1, -2, 3.5, "x", true, false, null]})", R"({"a":[1,-2,3.5,"x",true,false,null]})", 0},
    {"line comment", "{\"a\": 1, // note\n \"b\": 2}", R"({"a":1,"b":2})", 0},
    {"block comment", "{/* a\n b */\"a\": /**/ 1}", R"({"a":1})", 0},
    {"literals in any case", R"([TRUE, False, NuLl])", "[true,false,null]", 0},
    {"closing brackets missing at the end", R"({"a": {"b": [1, 2)", R"({"a":{"b":[1,2]}})", 0},
    {"adjacent literals joined", "{\"a\": \"one \"\n  \"two\" \"!\"}", R"({"a":"one two!"})", 0},
    {"raw line break in a string", "{\"a\": \"x\ny\"}", R"({"a":"x\ny"})", 0},
    {"trailing comma", R"({"a": [1, 2,], })", R"({"a":[1,2]})", 0},
    {"escapes and surrogates", R"(["\"\\\/\b\f\n\r\t", "\u00e9\ud83d\ude00", "\udc00"])",
     "[\"\\\"\\\\/\\b\\f\\n\\r\\t\",\"\xC3\xA9\xF0\x9F\x98\x80\",\"\xEF\xBF\xBD\"]", 0},
    {"big integer becomes a double", "[12345678901234567890]", "[1.2345678901234567e+19]", 0},
    {"missing comma", R"({"a": 1 "b": 2})", R"({"a":1,"b":2})", 1},
    {"missing colon", R"({"a" 1})", R"({"a":1})", 1},
    {"unquoted name skipped", R"({a: 1, "b": 2})", R"({"b":2})", 4},
    {"unknown word", R"([1, nope, 2])", "[1,2]", 1},
    {"text before the value", R"(xx {"a": 1})", R"({"a":1})", 1},
    {"unterminated string", R"({"a": "abc)", R"({"a":"abc"})", 1},
    {"empty text", "", "null", 0},
    {"last duplicate wins", R"({"a": 1, "a": 2})", R"({"a":2})", 0},
};

TEST(TolerantJson, AcceptsEachLeniencyAndRecovers) {
  for (const LenientCase& c : kLenient) {
    util::TolerantJsonResult result = ParseTolerantJson(c.text);
    EXPECT_EQ(result.value.dump(), c.expected) << c.what;
    EXPECT_EQ(result.errors, c.errors) << c.what;
    // No row reaches the error cap or the depth cap, so stopped must stay false for every one of
    // them.
    EXPECT_FALSE(result.stopped) << c.what;
  }
}

// A number past the double range keeps its place in the array, so the later
// elements keep theirs: too small reads as zero without an error, too large
// as the largest finite value of its sign with one.
struct OutOfRangeCase {
  const char* text;
  const char* expected;
  int errors;
};

// 1e400 exceeds the largest double, so it clamps to 1.7976931348623157e+308 with one error, while
// 6E-602 underflows silently to a signed zero. The row holding both extremes therefore counts a
// single error. A zero mantissa such as 0e999999 never leaves the range.
const OutOfRangeCase kOutOfRange[] = {
    {"[6E-602, 5]", "[0.0,5]", 0},
    {"[-6e-602, 5]", "[-0.0,5]", 0},
    {"[0.000001e-400, 1.5E-330]", "[0.0,0.0]", 0},
    {"[1e400, 5]", "[1.7976931348623157e+308,5]", 1},
    {"[-1E+400, 5]", "[-1.7976931348623157e+308,5]", 1},
    {"[1000000000000000000000000e300]", "[1.7976931348623157e+308]", 1},
    {"[1e99999999999999999999999999, 1e-99999999999999999999999999]", "[1.7976931348623157e+308,0.0]", 1},
    {R"({"a": 1e400, "b": 2})", R"({"a":1.7976931348623157e+308,"b":2})", 1},
    // Still inside the range: as before.
    {"[1e-310, 1e308, 0e999999, 0.000e-999]", "[1e-310,1e+308,0.0,0.0]", 0},
};

TEST(TolerantJson, NumbersPastTheDoubleRangeKeepTheirPlace) {
  for (const OutOfRangeCase& c : kOutOfRange) {
    util::TolerantJsonResult result = ParseTolerantJson(c.text);
    EXPECT_EQ(result.value.dump(), c.expected) << c.text;
    EXPECT_EQ(result.errors, c.errors) << c.text;
  }
}

TEST(TolerantJson, StopsAtTheErrorCapKeepingWhatWasBuilt) {
  std::string text = R"({"a": 1, )";
  // Each '#' is an unreadable token and counts one error, so 40 of them pass the default cap of
  // 30.
  for (int i = 0; i < 40; ++i) text += "# ";
  text += R"("late": 2})";
  util::TolerantJsonResult result = ParseTolerantJson(text);
  EXPECT_TRUE(result.stopped);
  // Reading halts at exactly the cap, before the later member is reached.
  EXPECT_EQ(result.errors, 30);
  EXPECT_EQ(result.value.dump(), R"({"a":1})");

  // With a cap of 50 the 40 errors fit, so the parser goes on and reads "late".
  util::TolerantJsonResult fewer = ParseTolerantJson(text, 50);
  EXPECT_FALSE(fewer.stopped);
  EXPECT_EQ(fewer.value.dump(), R"({"a":1,"late":2})");
}

TEST(TolerantJson, CapsNestingDepth) {
  // The object and 63 arrays: 64 levels.
  std::string deep = R"({"keep": 1, "deep": )" + std::string(63, '[') + std::string(63, ']') + "}";
  // Every bracket here is closed, so only the depth can matter.
  util::TolerantJsonResult ok = ParseTolerantJson(deep);
  EXPECT_FALSE(ok.stopped);
  EXPECT_EQ(ok.errors, 0);

  // One level more, and a hostile depth: reading stops without recursing
  // further; the members read before are kept.
  for (size_t depth : {64u, 100000u}) {
    // The arrays are left open on purpose: missing closers are otherwise accepted, so only the
    // depth can stop the read.
    std::string text = R"({"keep": 1, "deep": )" + std::string(depth, '[');
    util::TolerantJsonResult result = ParseTolerantJson(text);
    EXPECT_TRUE(result.stopped) << depth;
    // The member read before the deep one survives the stop.
    EXPECT_EQ(result.value["keep"], 1) << depth;
  }
}

}  // namespace
