#include "platform/automation.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "platform/codepage.h"

// VariantChangeType here is the subset the .NET bridge needs, with the
// Windows results where they reach the client:
// - types: VT_EMPTY, VT_I1..VT_I8, VT_UI1..VT_UI8, VT_INT, VT_UINT, VT_R4,
//   VT_R8, VT_BSTR, VT_BOOL; any other source or target type (and any
//   by-reference type) is DISP_E_BADVARTYPE;
// - a value outside the target's range (or text beyond a double) is
//   DISP_E_OVERFLOW; text that is not a number (or "true"/"false" for VT_BOOL) is DISP_E_TYPEMISMATCH;
// - reals round to integers half to even (2.5 -> 2, 3.5 -> 4);
// - numbers become text with '.' as the decimal point and at most 15 (VT_R8)
//   or 7 (VT_R4) significant digits, like the invariant culture; text is read
//   with '.' only, never the process locale;
// - VT_BOOL is -1 (true) or 0; as a number of an unsigned type true is all
//   ones of that width; a number is true when it is not 0;
// - on failure the destination is left as it was; the destination may be the
//   source.

namespace win {

namespace {

constexpr HRESULT DISP_E_ARRAYISLOCKED = static_cast<HRESULT>(0x8002000D);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFF);
constexpr USHORT FADF_BSTR = 0x0100;
constexpr USHORT FADF_VARIANT = 0x0800;

// ---- BSTR blocks ----

constexpr size_t kLengthWord = sizeof(uint32_t);

uint32_t* LengthWordOf(BSTR text) {
  return reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(text) - kLengthWord);
}

// ---- Values in the middle of a conversion ----

using Wide = __int128;

// A source value on its way to the target type: an integer (wide enough for
// every 64-bit type, signed or not), a real, or text.
struct Number {
  enum class Kind { kInteger, kReal, kText } kind = Kind::kInteger;
  Wide integer = 0;
  double real = 0;
  bool fromBool = false;
  std::u16string_view text;
};

bool IsIntegerType(VARTYPE type) {
  switch (type) {
    case VT_I1: case VT_I2: case VT_I4: case VT_I8: case VT_INT:
    case VT_UI1: case VT_UI2: case VT_UI4: case VT_UI8: case VT_UINT:
      return true;
    default:
      return false;
  }
}

bool IsSupportedType(VARTYPE type) {
  return type == VT_EMPTY || IsIntegerType(type) || type == VT_R4 || type == VT_R8 || type == VT_BSTR ||
         type == VT_BOOL;
}

// The range of an integer type.
void RangeOf(VARTYPE type, Wide* low, Wide* high) {
  switch (type) {
    case VT_I1: *low = INT8_MIN; *high = INT8_MAX; return;
    case VT_I2: *low = INT16_MIN; *high = INT16_MAX; return;
    case VT_I4: case VT_INT: *low = INT32_MIN; *high = INT32_MAX; return;
    case VT_I8: *low = INT64_MIN; *high = INT64_MAX; return;
    case VT_UI1: *low = 0; *high = UINT8_MAX; return;
    case VT_UI2: *low = 0; *high = UINT16_MAX; return;
    case VT_UI4: case VT_UINT: *low = 0; *high = UINT32_MAX; return;
    default: *low = 0; *high = UINT64_MAX; return;  // VT_UI8
  }
}

bool IsUnsigned(VARTYPE type) {
  return type == VT_UI1 || type == VT_UI2 || type == VT_UI4 || type == VT_UI8 || type == VT_UINT;
}

Number NumberOf(const VARIANT& source) {
  Number n;
  switch (source.vt) {
    case VT_EMPTY: break;
    case VT_I1: n.integer = source.cVal; break;
    case VT_I2: n.integer = source.iVal; break;
    case VT_I4: case VT_INT: n.integer = source.lVal; break;
    case VT_I8: n.integer = source.llVal; break;
    case VT_UI1: n.integer = source.bVal; break;
    case VT_UI2: n.integer = source.uiVal; break;
    case VT_UI4: case VT_UINT: n.integer = source.ulVal; break;
    case VT_UI8: n.integer = source.ullVal; break;
    case VT_BOOL:
      n.integer = source.boolVal != 0 ? -1 : 0;
      n.fromBool = true;
      break;
    case VT_R4: n.kind = Number::Kind::kReal; n.real = source.fltVal; break;
    case VT_R8: n.kind = Number::Kind::kReal; n.real = source.dblVal; break;
    case VT_BSTR:
      n.kind = Number::Kind::kText;
      n.text = std::u16string_view(source.bstrVal ? source.bstrVal : u"", SysStringLen(source.bstrVal));
      break;
  }
  return n;
}

// Rounds half to even, independent of the floating-point rounding mode.
double RoundHalfEven(double value) {
  double floor = std::floor(value);
  double fraction = value - floor;
  if (fraction > 0.5) return floor + 1;
  if (fraction < 0.5) return floor;
  return std::fmod(floor, 2.0) == 0 ? floor : floor + 1;
}

// Text as a number: blanks around it, an optional sign, digits with at most
// one '.', an optional exponent. Integers that fit 64 bits stay exact.
// DISP_E_TYPEMISMATCH for anything else, DISP_E_OVERFLOW beyond a double.
HRESULT ParseText(std::u16string_view wide, Number* out) {
  std::string text;
  for (char16_t c : wide) {
    if (c > 0x7F) return DISP_E_TYPEMISMATCH;
    text += static_cast<char>(c);
  }
  size_t first = text.find_first_not_of(" \t");
  size_t last = text.find_last_not_of(" \t");
  if (first == std::string::npos) return DISP_E_TYPEMISMATCH;
  std::string_view body(text.data() + first, last - first + 1);
  bool negative = false;
  if (body.front() == '+' || body.front() == '-') {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (body.empty() || body.front() == '+' || body.front() == '-') return DISP_E_TYPEMISMATCH;
  const char* end = body.data() + body.size();
  uint64_t magnitude = 0;
  auto [integerEnd, integerError] = std::from_chars(body.data(), end, magnitude);
  if (integerError == std::errc() && integerEnd == end) {
    out->kind = Number::Kind::kInteger;
    out->integer = negative ? -Wide(magnitude) : Wide(magnitude);
    return S_OK;
  }
  // Only plain decimal forms: no "inf", "nan" or hexadecimal.
  for (char c : body)
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-'))
      return DISP_E_TYPEMISMATCH;
  double real = 0;
  auto [realEnd, realError] = std::from_chars(body.data(), end, real, std::chars_format::general);
  if (realEnd != end) return DISP_E_TYPEMISMATCH;
  if (realError == std::errc::result_out_of_range) return DISP_E_OVERFLOW;
  if (realError != std::errc()) return DISP_E_TYPEMISMATCH;
  out->kind = Number::Kind::kReal;
  out->real = negative ? -real : real;
  return S_OK;
}

// "true" or "false" in any case, else a number (true when not 0).
HRESULT ParseBool(std::u16string_view text, Number* out) {
  size_t first = text.find_first_not_of(u" \t");
  size_t last = text.find_last_not_of(u" \t");
  std::u16string_view word = first == std::u16string_view::npos ? u"" : text.substr(first, last - first + 1);
  auto is = [&](std::u16string_view name) {
    if (word.size() != name.size()) return false;
    for (size_t i = 0; i < word.size(); ++i) {
      char16_t c = word[i];
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
      if (c != name[i]) return false;
    }
    return true;
  };
  if (is(u"true") || is(u"false")) {
    *out = Number{};
    out->integer = is(u"true") ? -1 : 0;
    return S_OK;
  }
  return ParseText(text, out);
}

// Locale-free text of a number.
std::string TextOf(const Number& n, bool single) {
  char buffer[64];
  if (n.kind == Number::Kind::kInteger) {
    bool negative = n.integer < 0;
    unsigned __int128 magnitude = negative ? -static_cast<unsigned __int128>(n.integer) : n.integer;
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, static_cast<uint64_t>(magnitude));
    (void)error;
    return (negative ? "-" : "") + std::string(buffer, end);
  }
  if (std::isnan(n.real)) return "NaN";
  if (std::isinf(n.real)) return n.real < 0 ? "-Infinity" : "Infinity";
  auto [end, error] = single ? std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(n.real),
                                             std::chars_format::general, 7)
                             : std::to_chars(buffer, buffer + sizeof buffer, n.real, std::chars_format::general, 15);
  (void)error;
  std::string text(buffer, end);
  for (char& c : text)
    if (c == 'e') c = 'E';
  if (text == "-0") text = "0";
  return text;
}

HRESULT ToInteger(Number n, VARTYPE type, VARIANT* out) {
  Wide low, high;
  RangeOf(type, &low, &high);
  Wide value = 0;
  if (n.kind == Number::Kind::kReal) {
    double rounded = RoundHalfEven(n.real);
    // Every 64-bit range lies well inside +-2^100.
    if (!(std::fabs(rounded) < 0x1p100)) return DISP_E_OVERFLOW;
    value = static_cast<Wide>(rounded);
  } else if (n.fromBool && IsUnsigned(type) && n.integer != 0) {
    value = high;  // all ones of the width
  } else {
    value = n.integer;
  }
  if (value < low || value > high) return DISP_E_OVERFLOW;
  out->vt = type;
  switch (type) {
    case VT_I1: out->cVal = static_cast<CHAR>(value); break;
    case VT_I2: out->iVal = static_cast<SHORT>(value); break;
    case VT_I4: case VT_INT: out->lVal = static_cast<LONG>(value); break;
    case VT_I8: out->llVal = static_cast<LONGLONG>(value); break;
    case VT_UI1: out->bVal = static_cast<BYTE>(value); break;
    case VT_UI2: out->uiVal = static_cast<USHORT>(value); break;
    case VT_UI4: case VT_UINT: out->ulVal = static_cast<ULONG>(value); break;
    default: out->ullVal = static_cast<ULONGLONG>(value); break;
  }
  return S_OK;
}

HRESULT ToReal(const Number& n, VARTYPE type, VARIANT* out) {
  double value = n.kind == Number::Kind::kReal ? n.real : static_cast<double>(n.integer);
  out->vt = type;
  if (type == VT_R8) {
    out->dblVal = value;
    return S_OK;
  }
  if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<float>::max()) return DISP_E_OVERFLOW;
  out->fltVal = static_cast<float>(value);
  return S_OK;
}

}  // namespace

// ---- BSTR ----

BSTR SysAllocStringLen(const WCHAR* text, UINT length) {
  if (length > (std::numeric_limits<uint32_t>::max() - kLengthWord - sizeof(WCHAR)) / sizeof(WCHAR)) return nullptr;
  size_t bytes = size_t{length} * sizeof(WCHAR);
  auto* block = static_cast<char*>(std::malloc(kLengthWord + bytes + sizeof(WCHAR)));
  if (block == nullptr) return nullptr;
  uint32_t lengthWord = static_cast<uint32_t>(bytes);
  std::memcpy(block, &lengthWord, kLengthWord);
  auto* chars = reinterpret_cast<WCHAR*>(block + kLengthWord);
  if (text != nullptr) {
    std::memcpy(chars, text, bytes);
  } else {
    std::memset(chars, 0, bytes);
  }
  chars[length] = 0;
  return chars;
}

BSTR SysAllocString(const WCHAR* text) {
  if (text == nullptr) return nullptr;
  size_t length = WideLength(text);
  if (length > std::numeric_limits<UINT>::max()) return nullptr;
  return SysAllocStringLen(text, static_cast<UINT>(length));
}

void SysFreeString(BSTR text) {
  if (text != nullptr) std::free(LengthWordOf(text));
}

UINT SysStringLen(BSTR text) {
  if (text == nullptr) return 0;
  uint32_t bytes = 0;
  std::memcpy(&bytes, LengthWordOf(text), kLengthWord);
  return bytes / sizeof(WCHAR);
}

BSTR SysAllocStringUtf8(std::string_view text) {
  std::u16string wide = Utf8ToWide(text);
  if (wide.size() > std::numeric_limits<UINT>::max()) return nullptr;
  return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

std::string Utf8FromBstr(BSTR text) {
  return WideToUtf8(std::u16string_view(text ? text : u"", SysStringLen(text)));
}

// ---- VARIANT ----

void VariantInit(VARIANT* value) {
  if (value != nullptr) std::memset(value, 0, sizeof *value);
}

HRESULT VariantClear(VARIANT* value) {
  if (value == nullptr) return E_INVALIDARG;
  if (value->vt == VT_BSTR) SysFreeString(value->bstrVal);
  std::memset(value, 0, sizeof *value);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* destination, const VARIANT* source) {
  if (destination == nullptr || source == nullptr) return E_INVALIDARG;
  if (destination == source) return S_OK;
  VARIANT copy = *source;
  if (source->vt == VT_BSTR && source->bstrVal != nullptr) {
    copy.bstrVal = SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal));
    if (copy.bstrVal == nullptr) return E_OUTOFMEMORY;
  }
  VariantClear(destination);
  *destination = copy;
  return S_OK;
}

HRESULT VariantChangeType(VARIANT* destination, const VARIANT* source, USHORT /*flags*/, VARTYPE type) {
  if (destination == nullptr || source == nullptr) return E_INVALIDARG;
  if (!IsSupportedType(source->vt) || !IsSupportedType(type)) return DISP_E_BADVARTYPE;
  VARIANT result;
  VariantInit(&result);
  Number n = NumberOf(*source);
  if (type == VT_EMPTY) {
    // Nothing to convert: the destination becomes empty.
  } else if (type == VT_BSTR) {
    if (source->vt == VT_BSTR) {
      if (HRESULT hr = VariantCopy(&result, source); FAILED(hr)) return hr;
    } else {
      std::string text = source->vt == VT_EMPTY ? std::string() : TextOf(n, source->vt == VT_R4);
      if (source->vt == VT_BOOL) text = source->boolVal != 0 ? "True" : "False";
      result.vt = VT_BSTR;
      result.bstrVal = SysAllocStringUtf8(text);
      if (result.bstrVal == nullptr) return E_OUTOFMEMORY;
    }
  } else {
    if (n.kind == Number::Kind::kText) {
      HRESULT parsed = type == VT_BOOL ? ParseBool(n.text, &n) : ParseText(n.text, &n);
      if (FAILED(parsed)) return parsed;
    }
    if (type == VT_BOOL) {
      bool on = n.kind == Number::Kind::kReal ? n.real != 0 : n.integer != 0;
      result.vt = VT_BOOL;
      result.boolVal = on ? VARIANT_TRUE : VARIANT_FALSE;
    } else if (type == VT_R4 || type == VT_R8) {
      if (HRESULT hr = ToReal(n, type, &result); FAILED(hr)) return hr;
    } else if (HRESULT hr = ToInteger(n, type, &result); FAILED(hr)) {
      return hr;
    }
  }
  // The result holds nothing of the source any more, so clearing the
  // destination is right even when it is the source.
  VariantClear(destination);
  *destination = result;
  return S_OK;
}

// ---- SAFEARRAY ----

namespace {

ULONG ElementSize(VARTYPE type) {
  switch (type) {
    case VT_VARIANT: return sizeof(VARIANT);
    case VT_BSTR: return sizeof(BSTR);
    case VT_I1: case VT_UI1: return 1;
    case VT_I2: case VT_UI2: case VT_BOOL: return 2;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_R4: return 4;
    case VT_I8: case VT_UI8: case VT_R8: return 8;
    default: return 0;
  }
}

// The element's address, or nullptr for an index outside the bounds.
void* ElementAt(SAFEARRAY* array, const LONG* index) {
  if (array == nullptr || index == nullptr || array->cDims != 1 || array->pvData == nullptr) return nullptr;
  int64_t offset = int64_t{*index} - array->rgsabound[0].lLbound;
  if (offset < 0 || offset >= array->rgsabound[0].cElements) return nullptr;
  return static_cast<char*>(array->pvData) + offset * array->cbElements;
}

}  // namespace

SAFEARRAY* SafeArrayCreateVector(VARTYPE type, LONG lowerBound, ULONG elements) {
  ULONG size = ElementSize(type);
  if (size == 0) return nullptr;
  auto* array = static_cast<SAFEARRAY*>(std::calloc(1, sizeof(SAFEARRAY)));
  if (array == nullptr) return nullptr;
  array->cDims = 1;
  array->fFeatures = type == VT_VARIANT ? FADF_VARIANT : type == VT_BSTR ? FADF_BSTR : 0;
  array->cbElements = size;
  array->rgsabound[0].cElements = elements;
  array->rgsabound[0].lLbound = lowerBound;
  if (elements > 0) {
    // Zeroed elements are VT_EMPTY variants and null strings.
    array->pvData = std::calloc(elements, size);
    if (array->pvData == nullptr) {
      std::free(array);
      return nullptr;
    }
  }
  return array;
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) {
  if (array == nullptr) return S_OK;
  if (array->cLocks > 0) return DISP_E_ARRAYISLOCKED;
  if (array->pvData != nullptr) {
    for (ULONG i = 0; i < array->rgsabound[0].cElements; ++i) {
      char* element = static_cast<char*>(array->pvData) + size_t{i} * array->cbElements;
      if (array->fFeatures & FADF_VARIANT) VariantClear(reinterpret_cast<VARIANT*>(element));
      if (array->fFeatures & FADF_BSTR) SysFreeString(*reinterpret_cast<BSTR*>(element));
    }
    std::free(array->pvData);
  }
  std::free(array);
  return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* array) {
  if (array == nullptr) return E_INVALIDARG;
  ++array->cLocks;
  return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* array) {
  if (array == nullptr) return E_INVALIDARG;
  if (array->cLocks == 0) return E_UNEXPECTED;
  --array->cLocks;
  return S_OK;
}

HRESULT SafeArrayPutElement(SAFEARRAY* array, const LONG* index, void* value) {
  if (array == nullptr || index == nullptr) return E_INVALIDARG;
  void* element = ElementAt(array, index);
  if (element == nullptr) return DISP_E_BADINDEX;
  if (array->fFeatures & FADF_VARIANT) {
    if (value == nullptr) return E_INVALIDARG;
    return VariantCopy(static_cast<VARIANT*>(element), static_cast<const VARIANT*>(value));
  }
  if (array->fFeatures & FADF_BSTR) {
    // The value is the string itself; the array keeps a copy.
    auto text = static_cast<BSTR>(value);
    BSTR copy = text ? SysAllocStringLen(text, SysStringLen(text)) : nullptr;
    if (text != nullptr && copy == nullptr) return E_OUTOFMEMORY;
    SysFreeString(*static_cast<BSTR*>(element));
    *static_cast<BSTR*>(element) = copy;
    return S_OK;
  }
  if (value == nullptr) return E_INVALIDARG;
  std::memcpy(element, value, array->cbElements);
  return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* array, const LONG* index, void* value) {
  if (array == nullptr || index == nullptr || value == nullptr) return E_INVALIDARG;
  void* element = ElementAt(array, index);
  if (element == nullptr) return DISP_E_BADINDEX;
  if (array->fFeatures & FADF_VARIANT) {
    auto* out = static_cast<VARIANT*>(value);
    VariantInit(out);
    return VariantCopy(out, static_cast<const VARIANT*>(element));
  }
  if (array->fFeatures & FADF_BSTR) {
    BSTR text = *static_cast<BSTR*>(element);
    BSTR copy = text ? SysAllocStringLen(text, SysStringLen(text)) : nullptr;
    if (text != nullptr && copy == nullptr) return E_OUTOFMEMORY;
    *static_cast<BSTR*>(value) = copy;
    return S_OK;
  }
  std::memcpy(value, element, array->cbElements);
  return S_OK;
}

}  // namespace win
