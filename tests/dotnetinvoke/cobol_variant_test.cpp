/*
 * Checks the conversions the .NET bridge makes between COBOL items and automation VARIANTs.
 * CobolItemToVariant is driven by tables whose rows preset the destination type, and its results
 * are compared in a shown form. VariantToCobolItem writes into a copy of each row's item, which
 * ShowItem then prints. The decimal point is global state set by SetDecimalPoint, so the fixture
 * restores the comma after each test. The last tests spot-check the kind-to-class table, the
 * handle offset and delegate registration by name.
 */
#include "protocol/dotnetinvoke/cobol-variant.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "items.h"
#include "protocol/dotnetinvoke/clr-handle-offset.h"
#include "protocol/dotnetinvoke/dotnet-invoke.h"
#include "protocol/dotnetinvoke/native-dlgt-handler.h"

using namespace dotnetinvoke;
using namespace win;

namespace {

// An item as "kind/size:value" (binary values as signed numbers).
std::string ShowItem(const util::ParamInfo& item) {
  std::string value;
  // Kind 23 holds floating point: 8 bytes are read as a double and 4 as a float. std::to_string
  // prints six decimals, hence 2.500000 in the tables.
  if (item.kind == 23 && item.binary.size() == 8) {
    double d;
    std::memcpy(&d, item.binary.data(), 8);
    value = std::to_string(d);
  } else if (item.kind == 23 && item.binary.size() == 4) {
    float f;
    std::memcpy(&f, item.binary.data(), 4);
    value = std::to_string(f);
  } else if (!item.binary.empty()) {
    value = std::to_string(SignedValue(item));
  } else {
    // Text is shown quoted. An item with neither bytes nor text shows none; a size-3 binary item
    // is one, since BinaryItem fills only sizes 1, 2, 4 and 8.
    value = item.text ? "'" + *item.text + "'" : "none";
  }
  return std::to_string(item.kind) + "/" + std::to_string(item.size) + ":" + value;
}

// Takes the item by value so a table row can adjust a helper-built item inline; the scale is
// stored as its unsigned byte, so -2 becomes 254.
util::ParamInfo Scaled(util::ParamInfo item, int8_t scale) {
  item.scale = static_cast<uint8_t>(scale);
  return item;
}

// Lets a row give an item a size that differs from the bytes it holds.
util::ParamInfo Sized(util::ParamInfo item, uint32_t size) {
  item.size = size;
  return item;
}

class Conversions : public ::testing::Test {
 protected:
  // SetDecimalPoint changes state that every later conversion reads, so the comma is restored
  // whatever a test set.
  void TearDown() override { SetDecimalPoint(','); }
};

// A preset of VT_EMPTY lets the item's kind class choose the type; any other preset is the target
// type. For example, '00012345 ' with scale 2 reads 12345 and divides by 10^2, giving the real
// 123.45, while scale 0 keeps the integer 12345. A size-4 item gives a single instead of a double.
TEST_F(Conversions, ItemToVariantByKindClass) {
  const struct {
    const char* what;
    util::ParamInfo item;
    VARTYPE preset;
    HRESULT hr;
    // Compared only when the call returns S_OK.
    std::string shown;
  } rows[] = {
      // Numeric text: scale 0 is an integer, any other scale a real.
      {"numeric scale 2", TextItem(1, "00012345 ", 2), VT_EMPTY, S_OK, "r8:123.45"},
      {"numeric scale 0", TextItem(1, "00012345 ", 0), VT_EMPTY, S_OK, "i4:12345"},
      {"numeric scale -2", TextItem(1, "12345", -2), VT_EMPTY, S_OK, "r8:123.45"},
      {"numeric size 4 is single", TextItem(1, "1234", 2), VT_EMPTY, S_OK, "r4:12.34"},
      {"numeric letter after digits", TextItem(1, "123a", 2), VT_EMPTY, E_FAIL, ""},
      {"numeric empty scaled", TextItem(1, "", 2), VT_EMPTY, E_FAIL, ""},
      {"numeric scale 0 reads a leading number", TextItem(1, "  -42xyz"), VT_EMPTY, S_OK, "i4:-42"},
      {"numeric scale 0 without digits", TextItem(1, "abc"), VT_EMPTY, S_OK, "i4:0"},
      {"numeric wider than 32 bits", TextItem(1, "5000000000"), VT_EMPTY, S_OK, "i8:5000000000"},
      {"numeric wider than 32 bits to I4", TextItem(1, "5000000000"), VT_I4, DISP_E_OVERFLOW, ""},
      {"numeric past 64 bits holds", TextItem(1, "99999999999999999999"), VT_EMPTY, S_OK, "i8:9223372036854775807"},
      {"other numeric kinds", TextItem(34, "0042"), VT_EMPTY, S_OK, "i4:42"},
      {"numeric kind 32", TextItem(32, "7", 1), VT_EMPTY, S_OK, "r8:0.7"},
      {"numeric to text", TextItem(1, "12345", 2), VT_BSTR, S_OK, "bstr:123.45"},
      // Binary items as decimal text, then the numeric rule.
      {"signed size 2", BinaryItem(13, 2, static_cast<uint64_t>(-5)), VT_EMPTY, S_OK, "i4:-5"},
      {"signed size 1", BinaryItem(13, 1, 0x80), VT_EMPTY, S_OK, "i4:-128"},
      {"signed size 4 scaled is single", Scaled(BinaryItem(13, 4, 12345), 2), VT_EMPTY, S_OK, "r4:123.45"},
      {"signed size 8 wide", BinaryItem(13, 8, 0x100000001), VT_EMPTY, S_OK, "i8:4294967297"},
      {"signed size 3 has no number", BinaryItem(13, 3, 0), VT_EMPTY, S_OK, "i4:0"},
      {"unsigned size 4", BinaryItem(14, 4, 0xFFFFFFFF), VT_EMPTY, S_OK, "i8:4294967295"},
      {"unsigned size 2", BinaryItem(14, 2, 0xFFFF), VT_EMPTY, S_OK, "i4:65535"},
      {"unsigned to I4", BinaryItem(14, 1, 200), VT_I4, S_OK, "i4:200"},
      {"unsigned scaled", Scaled(BinaryItem(14, 2, 150), 2), VT_EMPTY, S_OK, "r8:1.5"},
      // Floating point.
      {"float", RealItem(1.5, 4), VT_EMPTY, S_OK, "r8:1.5"},
      {"double", RealItem(-2.25), VT_EMPTY, S_OK, "r8:-2.25"},
      {"double to I4 rounds half to even", RealItem(2.5), VT_I4, S_OK, "i4:2"},
      {"double by reference", RealItem(0.5), VT_R8 | VT_BYREF, S_OK, "r8:0.5"},
      // No value.
      {"kind 12", TextItem(12, "9"), VT_EMPTY, S_OK, "empty"},
      {"kind 12 as I4", TextItem(12, "9"), VT_I4, S_OK, "i4:0"},
      {"kind 15 carries text", TextItem(15, "1.5"), VT_EMPTY, S_OK, "empty"},
      // Text.
      {"text trimmed", TextItem(0, "abc   "), VT_EMPTY, S_OK, "bstr:abc"},
      {"text keeps leading blanks", TextItem(16, "  x\t"), VT_EMPTY, S_OK, "bstr:  x"},
      {"text in the code page", TextItem(16, "h\xC3\xA9"), VT_EMPTY, S_OK, "bstr:h\xC3\xA9"},
      {"text kind past the table", TextItem(60, "12"), VT_EMPTY, S_OK, "bstr:12"},
      {"text to I4", TextItem(16, "77 "), VT_I4, S_OK, "i4:77"},
      {"text to I4 fails", TextItem(16, "seven"), VT_I4, DISP_E_TYPEMISMATCH, ""},
      {"missing text", util::ParamInfo{}, VT_EMPTY, S_OK, "bstr:"},
      // The destination's type decides.
      {"by-reference bit dropped", TextItem(1, "7"), VT_I4 | VT_BYREF, S_OK, "i4:7"},
      {"to I2", TextItem(1, "7"), VT_I2, S_OK, "i2:7"},
      {"variant stores nothing", TextItem(1, "7"), VT_VARIANT, S_OK, "variant"},
      {"variant by reference stores nothing", TextItem(1, "7"), VT_VARIANT | VT_BYREF, S_OK, "vt16396"},
      {"unsupported type", TextItem(1, "7"), 9, DISP_E_BADVARTYPE, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    VARIANT destination;
    VariantInit(&destination);
    destination.vt = row.preset;
    // The preset vt set just above is the type the conversion aims for, so it must be written
    // before the call.
    HRESULT hr = CobolItemToVariant(&destination, row.item);
    EXPECT_EQ(hr, row.hr);
    if (hr == S_OK) {
      EXPECT_EQ(Show(destination), row.shown);
    } else if (hr == E_FAIL) {
      EXPECT_EQ(destination.vt, row.preset) << "a text that is no number leaves the destination";
    }
    // Frees any BSTR the conversion allocated into the destination.
    VariantClear(&destination);
  }
}

// Each text goes in as a numeric item of scale 1 and size 8, so the result is a double divided by
// ten. With ',' as the point, '12,5' reads 12.5 and gives 1.25, and '12.5' reads the same. With
// '.' as the point, the comma fails. With '0', the digit is not taken as a point, so '1205' reads
// 1205 and gives 120.5.
TEST_F(Conversions, DecimalPointIsTheBridgesAndNeverTheLocale) {
  struct {
    char point;
    const char* text;
    HRESULT hr;
    std::string shown;
  } rows[] = {
      {',', "12,5", S_OK, "r8:1.25"},
      {',', "12.5", S_OK, "r8:1.25"},
      {',', "1.234,5", E_FAIL, ""},
      {'.', "12.5", S_OK, "r8:1.25"},
      {'.', "12,5", E_FAIL, ""},
      {'0', "1205", S_OK, "r8:120.5"},  // a digit never stands for the point
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(1, row.point) + " " + row.text);
    SetDecimalPoint(row.point);
    VARIANT destination;
    VariantInit(&destination);
    EXPECT_EQ(CobolItemToVariant(&destination, TextItem(1, row.text, 1, 8)), row.hr);
    if (row.hr == S_OK) {
      EXPECT_EQ(Show(destination), row.shown);
    }
    VariantClear(&destination);
  }
  // The comma is reset before AdjustDecimalSeparator, which under it rewrites every comma to a
  // period.
  SetDecimalPoint(',');
  std::string text = "1,5,0";
  AdjustDecimalSeparator(text);
  EXPECT_EQ(text, "1.5.0");
}

// Builds a VT_I4 source for the back-conversion table.
VARIANT I4(int32_t v) {
  VARIANT r;
  VariantInit(&r);
  r.vt = VT_I4;
  r.lVal = v;
  return r;
}

// Worked examples: 1.5 into a five-character numeric of scale 2 is 1.5*100 = 150, zero-padded to
// '00150'. I4 300 into a 1-byte signed item keeps the low byte, 300-256 = 44. I4 -1 sign-extends
// to -1 in a signed 8-byte item but zero-extends to 4294967295 in an unsigned one. VARIANT_TRUE is
// -1, so a true bool shows -1.
TEST_F(Conversions, VariantBackToItem) {
  auto real = [](VARTYPE vt, double v) {
    VARIANT r;
    VariantInit(&r);
    r.vt = vt;
    // VT_R4 sources must use fltVal; every other real goes into dblVal.
    if (vt == VT_R4) r.fltVal = static_cast<float>(v);
    else r.dblVal = v;
    return r;
  };
  auto wide = [](VARTYPE vt, uint64_t v) {
    VARIANT r;
    VariantInit(&r);
    r.vt = vt;
    // ullVal serves both VT_I8 and VT_UI8, since the union stores both in the same bytes.
    r.ullVal = v;
    return r;
  };
  auto boolean = [](bool v) {
    VARIANT r;
    VariantInit(&r);
    r.vt = VT_BOOL;
    r.boolVal = v ? VARIANT_TRUE : VARIANT_FALSE;
    return r;
  };
  // Owns a BSTR variant and frees it through VariantClear when it goes out of scope.
  struct Text {
    explicit Text(const char* s) {
      VariantInit(&value);
      value.vt = VT_BSTR;
      value.bstrVal = SysAllocStringUtf8(s);
    }
    ~Text() { VariantClear(&value); }
    VARIANT value;
  };
  // Declared before the table: rows copy these VARIANTs without duplicating the strings, so the
  // strings must outlive the loop and are freed only once, here.
  Text abcdef("abcdef"), digits("123"), letters("abc"), accented("\xC3\xA9t\xC3\xA9");
  const struct {
    const char* what;
    util::ParamInfo item;
    VARIANT source;
    // Rows that set this start from an empty item, and the source decides the result. Text and
    // integers become kind 16 sized to their text, as -42 gives size 3, while reals become kind 23
    // sized 4 or 8.
    bool isReturnValue;
    std::string shown;
  } rows[] = {
      // Reals.
      {"real into scaled numeric", TextItem(1, "00000", 2), real(VT_R8, 1.5), false, "1/5:'00150'"},
      {"real into scaled numeric, no float noise", TextItem(1, "00000", 2), real(VT_R8, 1.23), false,
       "1/5:'00123'"},
      {"single into scaled numeric", TextItem(1, "0000", 1), real(VT_R4, 2.5), false, "1/4:'0025'"},
      {"real into binary becomes floating point", BinaryItem(13, 4, 0), real(VT_R8, 2.5), false, "23/8:2.500000"},
      {"single return value", util::ParamInfo{}, real(VT_R4, 0.5), true, "23/4:0.500000"},
      {"real return value", util::ParamInfo{}, real(VT_R8, 0.25), true, "23/8:0.250000"},
      // Floating-point arguments hold no text, whatever size the client gave.
      {"integer into floating point", Sized(RealItem(1.0), 0x40000000), I4(7), false, "23/8:7.000000"},
      {"text into floating point", Sized(RealItem(1.0, 4), 0x40000000), digits.value, false, "23/8:123.000000"},
      {"letters into floating point stay", RealItem(1.5, 4), letters.value, false, "23/4:1.500000"},
      // Binary arguments: integer sources keep their low 32 bits, extended for size 8.
      {"I4 -1 into signed 8", BinaryItem(13, 8, 0), I4(-1), false, "13/8:-1"},
      {"I4 -1 into unsigned 8", BinaryItem(14, 8, 0), I4(-1), false, "14/8:4294967295"},
      {"I4 300 into signed 1", BinaryItem(13, 1, 0), I4(300), false, "13/1:44"},
      {"I4 into signed 4", BinaryItem(13, 4, 9), I4(-7), false, "13/4:-7"},
      {"size 3 stays", BinaryItem(13, 3, 0), I4(5), false, "13/3:none"},
      // 64-bit sources give all their bits.
      {"I8 into signed 8", BinaryItem(13, 8, 0), wide(VT_I8, 0x100000001), false, "13/8:4294967297"},
      {"I8 into signed 4", BinaryItem(13, 4, 0), wide(VT_I8, 0x100000002), false, "13/4:2"},
      {"UI8 into unsigned 8", BinaryItem(14, 8, 0), wide(VT_UI8, ~uint64_t{0}), false, "14/8:-1"},
      // Any other source converts to a 64-bit integer, never its pointer bits.
      {"text number into signed 4", BinaryItem(13, 4, 0), digits.value, false, "13/4:123"},
      {"text into signed 4 stays", BinaryItem(13, 4, 7), letters.value, false, "13/4:7"},
      {"bool into signed 2", BinaryItem(13, 2, 0), boolean(true), false, "13/2:-1"},
      // Text.
      {"text cut to a kind 16 item", TextItem(16, "wxyz"), abcdef.value, false, "16/4:'abcd'"},
      {"text return value", util::ParamInfo{}, abcdef.value, true, "16/6:'abcdef'"},
      {"number return value", util::ParamInfo{}, I4(-42), true, "16/3:'-42'"},
      {"number into numeric text padded", TextItem(1, "00000"), I4(42), false, "1/5:'00042'"},
      {"text into a kind 0 item padded", TextItem(0, "    "), letters.value, false, "0/4:'0abc'"},
      {"short kind 16 item keeps its size", TextItem(16, "wxyzuvw"), letters.value, false, "16/7:'abc'"},
      {"characters counted in the code page", util::ParamInfo{}, accented.value, true,
       "16/3:'\xC3\xA9t\xC3\xA9'"},
      {"code page cut", TextItem(16, "xx"), accented.value, false, "16/2:'\xC3\xA9t'"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // The rows are const, so each conversion writes into a fresh copy of the item.
    util::ParamInfo item = row.item;
    EXPECT_EQ(VariantToCobolItem(item, row.source, row.isReturnValue), S_OK);
    EXPECT_EQ(ShowItem(item), row.shown);
  }
}

TEST(KindClassTable, ClassesOfTheKinds) {
  // Samples of the kind-to-class mapping; kinds 47, 48 and 0xFFFF all map to class 0.
  const std::pair<uint16_t, uint8_t> spots[] = {{0, 0},   {1, 16},  {10, 14}, {12, 21}, {13, 31}, {14, 17},
                                               {15, 27}, {16, 10}, {23, 27}, {32, 39}, {33, 40}, {34, 28},
                                               {46, 52}, {47, 0},  {48, 0},  {0xFFFF, 0}};
  for (auto [kind, kindClass] : spots) EXPECT_EQ(KindClass(kind), kindClass) << "kind " << kind;
}

TEST(ClrHandleOffset, HandlesAreIdsPlusTheOffset) {
  const ClrHandleOffset& offset = ClrHandleOffset::Instance();
  EXPECT_EQ(&offset, &ClrHandleOffset::Instance());
  // ToHandle adds 0x3FFFFFFF, so id 1 becomes 0x40000000 and id -1 becomes 0x3FFFFFFE; ToObjectId
  // subtracts the same amount.
  EXPECT_EQ(offset.ToHandle(1), 0x40000000u);
  EXPECT_EQ(offset.ToHandle(-1), 0x3FFFFFFEu);
  EXPECT_EQ(offset.ToObjectId(0x40000000), 1);
  EXPECT_EQ(offset.ToObjectId(5 + 0x3FFFFFFF), 5);
  EXPECT_EQ(offset.ToObjectId(offset.ToHandle(INT32_MAX)), INT32_MAX) << "wraps around";
}

TEST(NativeDlgtHandler, RegistersKnownNamesCaseSensitively) {
  // Registrations are cleared before and after, so no other test sees the ones made here.
  DotNetInvoke::GetInstance().ResetForTesting({});
  // A captureless static lambda converts to the GetLastErrorMessageFn pointer that is registered
  // below.
  static auto message = [] { return "registered"; };
  GetLastErrorMessageFn function = message;
  // Names are compared case-sensitively, so the lowercase spelling is refused with a nonzero
  // result, as are unknown and null names.
  EXPECT_NE(NativeDlgtHandler("getlasterrormessage", reinterpret_cast<void*>(function)), 0);
  EXPECT_NE(NativeDlgtHandler("Unknown", reinterpret_cast<void*>(function)), 0);
  EXPECT_NE(NativeDlgtHandler(nullptr, nullptr), 0);
  // Each of the five known names is accepted and answers 0.
  for (const char* name : {"LoadEntity", "LoadNameSpaceClass", "ExecFunction", "ZelToNetDispose",
                           "GetLastErrorMessage"})
    EXPECT_EQ(NativeDlgtHandler(name, reinterpret_cast<void*>(function)), 0) << name;
  DotNetInvoke::GetInstance().ResetForTesting({});
}

}  // namespace
