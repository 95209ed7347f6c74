/*
 * Tests win's VARIANT, BSTR and SAFEARRAY functions. A Value row describes a source by its type
 * and the one field that type uses. Make turns a Value into a VARIANT, allocating a BSTR for text,
 * and Show prints a VARIANT in the table's own spelling, so each expected result is a single
 * string. Each test releases what it creates with VariantClear, SysFreeString or SafeArrayDestroy,
 * so a sanitizer run reports any leak or double free in the conversions.
 */
#include "platform/automation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace win;

namespace {

// A VARIANT built from a short description, for table rows.
struct Value {
  // Make reads only the field that matches vt: integer for integer and boolean types, real for
  // VT_R4 and VT_R8, text for VT_BSTR.
  VARTYPE vt = VT_EMPTY;
  int64_t integer = 0;
  double real = 0;
  std::string text;
};

Value I(VARTYPE vt, int64_t v) { return {vt, v, 0, {}}; }
Value R(VARTYPE vt, double v) { return {vt, 0, v, {}}; }
Value S(std::string v) { return {VT_BSTR, 0, 0, std::move(v)}; }
// True is stored as -1, and Make writes any nonzero integer as VARIANT_TRUE.
Value B(bool v) { return {VT_BOOL, v ? -1 : 0, 0, {}}; }
Value E() { return {}; }

// Starts from VariantInit and sets vt before writing the union member for that type, so the caller
// owns any BSTR the result holds.
VARIANT Make(const Value& value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = value.vt;
  switch (value.vt) {
    case VT_R4: v.fltVal = static_cast<float>(value.real); break;
    case VT_R8: v.dblVal = value.real; break;
    case VT_BSTR: v.bstrVal = SysAllocStringUtf8(value.text); break;
    case VT_BOOL: v.boolVal = value.integer ? VARIANT_TRUE : VARIANT_FALSE; break;
    case VT_I1: v.cVal = static_cast<CHAR>(value.integer); break;
    case VT_I2: v.iVal = static_cast<SHORT>(value.integer); break;
    case VT_UI1: v.bVal = static_cast<BYTE>(value.integer); break;
    case VT_UI2: v.uiVal = static_cast<USHORT>(value.integer); break;
    case VT_I4: case VT_INT: v.lVal = static_cast<LONG>(value.integer); break;
    case VT_UI4: case VT_UINT: v.ulVal = static_cast<ULONG>(value.integer); break;
    // VT_I8, VT_UI8, VT_EMPTY, VT_NULL and any other type land here as the full 64 bits, so
    // I(VT_UI8, -1) holds 18446744073709551615.
    default: v.llVal = value.integer; break;
  }
  return v;
}

// The value of a converted VARIANT, as the table writes it.
std::string Show(const VARIANT& v) {
  switch (v.vt) {
    case VT_EMPTY: return "empty";
    case VT_BSTR: return "'" + Utf8FromBstr(v.bstrVal) + "'";
    // A VT_BOOL holding neither VARIANT_TRUE nor 0 prints as "bool?", so a conversion that writes
    // 1 for true does not match the table.
    case VT_BOOL: return v.boolVal == VARIANT_TRUE ? "true" : v.boolVal == 0 ? "false" : "bool?";
    // std::to_string prints six decimals, which is why real results read "1.500000".
    case VT_R4: return std::to_string(v.fltVal);
    case VT_R8: return std::to_string(v.dblVal);
    case VT_I1: return std::to_string(v.cVal);
    case VT_I2: return std::to_string(v.iVal);
    case VT_I4: case VT_INT: return std::to_string(v.lVal);
    case VT_I8: return std::to_string(v.llVal);
    case VT_UI1: return std::to_string(v.bVal);
    case VT_UI2: return std::to_string(v.uiVal);
    case VT_UI4: case VT_UINT: return std::to_string(v.ulVal);
    case VT_UI8: return std::to_string(v.ullVal);
    default: return "vt " + std::to_string(v.vt);
  }
}

// Each row is a source, a target type, the expected HRESULT and the destination as Show prints it
// after success. Traced example: 2147483647.5 rounds half to even to 2147483648, one past LONG's
// maximum, so it overflows, while 2147483647.4 rounds down and fits. In the same way, 0.5 to
// VT_UI1 rounds to the even value 0.
TEST(VariantChangeType, ConvertsTheSubsetTheBridgeUses) {
  const struct {
    Value source;
    VARTYPE type;
    HRESULT hr;
    std::string shown;  // the destination after a success
  } rows[] = {
      // Integers between the integer types, with their ranges.
      {I(VT_I4, 5), VT_I2, S_OK, "5"},
      {I(VT_I4, 127), VT_I1, S_OK, "127"},
      {I(VT_I4, 128), VT_I1, DISP_E_OVERFLOW, ""},
      {I(VT_I4, -1), VT_UI4, DISP_E_OVERFLOW, ""},
      {I(VT_I4, -1), VT_I8, S_OK, "-1"},
      {I(VT_UI4, 0xFFFFFFFF), VT_I4, DISP_E_OVERFLOW, ""},
      {I(VT_UI4, 0xFFFFFFFF), VT_I8, S_OK, "4294967295"},
      {I(VT_I8, 0x100000001), VT_I4, DISP_E_OVERFLOW, ""},
      {I(VT_I8, 0x100000001), VT_UI8, S_OK, "4294967297"},
      {I(VT_UI8, -1), VT_I8, DISP_E_OVERFLOW, ""},
      {I(VT_UI8, -1), VT_UI8, S_OK, "18446744073709551615"},
      {I(VT_I2, -300), VT_UI1, DISP_E_OVERFLOW, ""},
      {I(VT_UI2, 65535), VT_INT, S_OK, "65535"},
      {I(VT_I1, -128), VT_I4, S_OK, "-128"},
      {I(VT_UI1, 255), VT_UINT, S_OK, "255"},
      // Reals to integers round half to even.
      {R(VT_R8, 2.5), VT_I4, S_OK, "2"},
      {R(VT_R8, 3.5), VT_I4, S_OK, "4"},
      {R(VT_R8, -2.5), VT_I4, S_OK, "-2"},
      {R(VT_R8, -2.6), VT_I4, S_OK, "-3"},
      {R(VT_R8, 2.4999), VT_I2, S_OK, "2"},
      {R(VT_R4, 0.5f), VT_UI1, S_OK, "0"},
      {R(VT_R8, 2147483647.4), VT_I4, S_OK, "2147483647"},
      {R(VT_R8, 2147483647.5), VT_I4, DISP_E_OVERFLOW, ""},
      {R(VT_R8, 1e300), VT_I8, DISP_E_OVERFLOW, ""},
      {R(VT_R8, -0.5), VT_UI4, S_OK, "0"},
      {R(VT_R8, 1e300), VT_R4, DISP_E_OVERFLOW, ""},
      {R(VT_R8, 1.5), VT_R4, S_OK, "1.500000"},
      {I(VT_I8, 123), VT_R8, S_OK, "123.000000"},
      // Numbers to text with '.' whatever the process locale.
      {I(VT_I4, -42), VT_BSTR, S_OK, "'-42'"},
      {I(VT_UI8, -1), VT_BSTR, S_OK, "'18446744073709551615'"},
      {I(VT_I8, INT64_MIN), VT_BSTR, S_OK, "'-9223372036854775808'"},
      {R(VT_R8, 123.45), VT_BSTR, S_OK, "'123.45'"},
      {R(VT_R8, 1.23 * 100), VT_BSTR, S_OK, "'123'"},
      {R(VT_R8, 0.1 + 0.2), VT_BSTR, S_OK, "'0.3'"},
      {R(VT_R8, -0.0), VT_BSTR, S_OK, "'0'"},
      {R(VT_R8, 1e20), VT_BSTR, S_OK, "'1E+20'"},
      {R(VT_R4, 0.1f), VT_BSTR, S_OK, "'0.1'"},
      {B(true), VT_BSTR, S_OK, "'True'"},
      {E(), VT_BSTR, S_OK, "''"},
      // Text to numbers with '.' only.
      {S(" 42 "), VT_I4, S_OK, "42"},
      {S("+7"), VT_I2, S_OK, "7"},
      {S("-9223372036854775808"), VT_I8, S_OK, "-9223372036854775808"},
      {S("18446744073709551615"), VT_UI8, S_OK, "18446744073709551615"},
      {S("4294967296"), VT_UI4, DISP_E_OVERFLOW, ""},
      {S("2.5"), VT_I4, S_OK, "2"},
      {S("1.5"), VT_R8, S_OK, "1.500000"},
      {S("1,5"), VT_R8, DISP_E_TYPEMISMATCH, ""},
      {S("1e3"), VT_I4, S_OK, "1000"},
      {S("12abc"), VT_I4, DISP_E_TYPEMISMATCH, ""},
      {S(""), VT_I4, DISP_E_TYPEMISMATCH, ""},
      {S("inf"), VT_R8, DISP_E_TYPEMISMATCH, ""},
      {S("0x10"), VT_I4, DISP_E_TYPEMISMATCH, ""},
      {S("--1"), VT_I4, DISP_E_TYPEMISMATCH, ""},
      {S("1e999"), VT_R8, DISP_E_OVERFLOW, ""},
      {S("1e-999"), VT_R8, DISP_E_OVERFLOW, ""},
      {S("abc"), VT_BSTR, S_OK, "'abc'"},
      // Booleans.
      {S("TRUE"), VT_BOOL, S_OK, "true"},
      {S(" false"), VT_BOOL, S_OK, "false"},
      {S("2"), VT_BOOL, S_OK, "true"},
      {S("yes"), VT_BOOL, DISP_E_TYPEMISMATCH, ""},
      {I(VT_I4, 0), VT_BOOL, S_OK, "false"},
      {R(VT_R8, 0.25), VT_BOOL, S_OK, "true"},
      {B(true), VT_I4, S_OK, "-1"},
      {B(true), VT_UI2, S_OK, "65535"},
      {B(false), VT_UI8, S_OK, "0"},
      // Empty.
      {E(), VT_I4, S_OK, "0"},
      {E(), VT_R8, S_OK, "0.000000"},
      {I(VT_I4, 9), VT_EMPTY, S_OK, "empty"},
      // Types outside the subset.
      {E(), VT_VARIANT, DISP_E_BADVARTYPE, ""},
      {E(), VT_I4 | VT_BYREF, DISP_E_BADVARTYPE, ""},
      {I(VT_NULL, 0), VT_I4, DISP_E_BADVARTYPE, ""},
      {I(9, 0), VT_BSTR, DISP_E_BADVARTYPE, ""},
  };
  for (const auto& row : rows) {
    VARIANT source = Make(row.source);
    SCOPED_TRACE(Show(source) + " vt " + std::to_string(row.source.vt) + " -> vt " + std::to_string(row.type));
    // The destination starts as a BSTR. That lets a failure be checked to leave it unchanged, and
    // it makes a success free that string before writing the new value, or the sanitizer reports a
    // leak.
    VARIANT destination = Make(S("before"));
    HRESULT hr = VariantChangeType(&destination, &source, 0, row.type);
    EXPECT_EQ(hr, row.hr);
    if (hr == S_OK) {
      EXPECT_EQ(destination.vt, row.type);
      EXPECT_EQ(Show(destination), row.shown);
    } else {
      EXPECT_EQ(Show(destination), "'before'") << "a failure leaves the destination as it was";
    }
    // Both are cleared every row, so the source BSTR and any BSTR result are freed even when an
    // expectation fails.
    VariantClear(&destination);
    VariantClear(&source);
  }
}

// Source and destination are the same VARIANT, so a conversion must read the old value before it
// frees the old BSTR. The BSTR-to-BSTR step checks that converting to the same type in place keeps
// the text intact.
TEST(VariantChangeType, ConvertsInPlace) {
  VARIANT v = Make(S("123"));
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I4), S_OK);
  EXPECT_EQ(v.vt, VT_I4);
  EXPECT_EQ(v.lVal, 123);
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_BSTR), S_OK);
  EXPECT_EQ(Utf8FromBstr(v.bstrVal), "123");
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_BSTR), S_OK);
  EXPECT_EQ(Utf8FromBstr(v.bstrVal), "123");
  // "123" lies within VT_UI1's range of 0 to 255, so the text converts without overflow.
  EXPECT_EQ(VariantChangeType(&v, &v, 0, VT_UI1), S_OK);
  EXPECT_EQ(v.bVal, 123);
  VariantClear(&v);
}

// The four bytes before a BSTR hold its length in bytes, not characters. The UTF-8 input "héllo"
// has é as the two bytes C3 A9 but as one UTF-16 unit, so there are 5 units, 10 bytes, and a
// terminator at index 5.
TEST(Bstr, KeepsTheLengthWordAndTerminatorOfItsLayout) {
  BSTR text = SysAllocStringUtf8("h\xC3\xA9llo");
  ASSERT_NE(text, nullptr);
  uint32_t lengthWord = 0;
  std::memcpy(&lengthWord, reinterpret_cast<char*>(text) - 4, 4);
  EXPECT_EQ(lengthWord, 10u);
  EXPECT_EQ(SysStringLen(text), 5u);
  EXPECT_EQ(text[1], u'\u00E9');
  EXPECT_EQ(text[5], 0);
  EXPECT_EQ(Utf8FromBstr(text), "h\xC3\xA9llo");
  SysFreeString(text);

  // With no source text, the units come back zeroed, and the terminator at index 3 is zero as
  // well.
  BSTR zeroed = SysAllocStringLen(nullptr, 3);
  ASSERT_NE(zeroed, nullptr);
  EXPECT_EQ(SysStringLen(zeroed), 3u);
  EXPECT_EQ(zeroed[0] | zeroed[1] | zeroed[2] | zeroed[3], 0);
  SysFreeString(zeroed);

  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(Utf8FromBstr(nullptr), "");
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysAllocStringLen(nullptr, 0x7FFFFFFF), nullptr) << "a length past the length word fails";
  SysFreeString(nullptr);
}

// The destination first holds an integer. The copy must get its own BSTR, a different pointer with
// the same text, and VariantClear must reset vt to VT_EMPTY and zero the value union, which the
// test checks through llVal.
TEST(Variant, CopyDuplicatesStringsAndClearFreesThem) {
  VARIANT source = Make(S("abc"));
  VARIANT copy = Make(I(VT_I4, 1));
  ASSERT_EQ(VariantCopy(&copy, &source), S_OK);
  EXPECT_NE(copy.bstrVal, source.bstrVal);
  EXPECT_EQ(Utf8FromBstr(copy.bstrVal), "abc");
  EXPECT_EQ(VariantClear(&copy), S_OK);
  EXPECT_EQ(copy.vt, VT_EMPTY);
  EXPECT_EQ(copy.llVal, 0);
  EXPECT_EQ(VariantClear(&source), S_OK);
}

// Each VARIANT element takes 24 bytes. New elements start as VT_EMPTY, and elements points
// straight into the array's storage, so the checks below see exactly what SafeArrayPutElement
// wrote.
TEST(SafeArray, VariantVectorHasTheSharedLayout) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, 3);
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(array->cDims, 1);
  EXPECT_EQ(array->cbElements, 24u);
  EXPECT_EQ(array->rgsabound[0].cElements, 3u);
  EXPECT_EQ(array->rgsabound[0].lLbound, 0);
  auto* elements = static_cast<VARIANT*>(array->pvData);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(elements[i].vt, VT_EMPTY);

  VARIANT text = Make(S("x"));
  LONG index = 2;
  ASSERT_EQ(SafeArrayPutElement(array, &index, &text), S_OK);
  EXPECT_EQ(elements[2].vt, VT_BSTR);
  EXPECT_NE(elements[2].bstrVal, text.bstrVal) << "the array keeps its own copy";
  VARIANT out;
  // SafeArrayGetElement gives the caller its own copy of the element, which must then be cleared.
  ASSERT_EQ(SafeArrayGetElement(array, &index, &out), S_OK);
  EXPECT_EQ(Utf8FromBstr(out.bstrVal), "x");
  VariantClear(&out);
  VariantClear(&text);

  // The vector's indices run from 0 to 2, so 3 is one past the end and -1 is below the lower
  // bound.
  LONG outside[] = {3, -1};
  for (LONG bad : outside) {
    EXPECT_EQ(SafeArrayPutElement(array, &bad, &text), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayGetElement(array, &bad, &out), DISP_E_BADINDEX);
  }

  // While the lock count is nonzero, destroying the array fails. An unlock at a count of zero also
  // fails, so locks and unlocks must pair before SafeArrayDestroy succeeds.
  ASSERT_EQ(SafeArrayLock(array), S_OK);
  EXPECT_EQ(array->cLocks, 1u);
  EXPECT_TRUE(FAILED(SafeArrayDestroy(array))) << "a locked array stays";
  ASSERT_EQ(SafeArrayUnlock(array), S_OK);
  EXPECT_TRUE(FAILED(SafeArrayUnlock(array)));
  EXPECT_EQ(SafeArrayDestroy(array), S_OK);  // frees the string element (ASan checks)
}

TEST(SafeArray, EmptyVectorsAndOtherElementTypes) {
  SAFEARRAY* empty = SafeArrayCreateVector(VT_VARIANT, 0, 0);
  ASSERT_NE(empty, nullptr);
  // A vector of zero elements has no data, so every index, 0 included, is out of range.
  EXPECT_EQ(empty->pvData, nullptr);
  LONG zero = 0;
  VARIANT v = Make(I(VT_I4, 1));
  EXPECT_EQ(SafeArrayPutElement(empty, &zero, &v), DISP_E_BADINDEX);
  EXPECT_EQ(SafeArrayDestroy(empty), S_OK);

  // The lower bound is 5, so index 6 is the second element, pvData[1].
  SAFEARRAY* ints = SafeArrayCreateVector(VT_I4, 5, 2);
  ASSERT_NE(ints, nullptr);
  LONG index = 6;
  int32_t value = -7, read = 0;
  ASSERT_EQ(SafeArrayPutElement(ints, &index, &value), S_OK);
  ASSERT_EQ(SafeArrayGetElement(ints, &index, &read), S_OK);
  EXPECT_EQ(read, -7);
  EXPECT_EQ(static_cast<int32_t*>(ints->pvData)[1], -7);
  EXPECT_EQ(SafeArrayDestroy(ints), S_OK);

  SAFEARRAY* strings = SafeArrayCreateVector(VT_BSTR, 0, 1);
  ASSERT_NE(strings, nullptr);
  BSTR text = SysAllocStringUtf8("s");
  // For VT_BSTR elements, Put takes the BSTR itself rather than a pointer to it and stores a copy,
  // so text can be freed at once. Get writes a new copy into back, which the caller frees.
  ASSERT_EQ(SafeArrayPutElement(strings, &zero, text), S_OK);
  SysFreeString(text);
  BSTR back = nullptr;
  ASSERT_EQ(SafeArrayGetElement(strings, &zero, &back), S_OK);
  EXPECT_EQ(Utf8FromBstr(back), "s");
  SysFreeString(back);
  EXPECT_EQ(SafeArrayDestroy(strings), S_OK);

  // VT_NULL is not accepted as an element type, and destroying a null array returns S_OK.
  EXPECT_EQ(SafeArrayCreateVector(VT_NULL, 0, 1), nullptr);
  EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
}

}  // namespace
