#include "protocol/dotnetinvoke/cobol-variant.h"

#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "platform/codepage.h"

namespace dotnetinvoke {

namespace {

constexpr std::array<uint8_t, 48> kKindClasses = {
    0,  16, 18, 24, 19, 25, 22, 20, 29, 26, 14, 30, 21, 31, 17, 27,  // kinds 0-15
    10, 11, 4,  5,  8,  0,  12, 27, 32, 33, 34, 36, 37, 38, 0,  0,   // kinds 16-31
    39, 40, 28, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 0,   // kinds 32-47
};

enum : uint8_t {
  kClassUnsigned = 17,
  kClassFloat = 27,
  kClassSigned = 31,
};

constexpr uint16_t kKindNumericText = 1;
constexpr uint16_t kKindText = 16;

std::atomic<char> g_decimalPoint{','};

// Classes whose item carries no value to convert (kind 12; 15 and 23 have no
// kind).
bool HasNoValue(uint8_t kindClass) { return kindClass == 15 || kindClass == 21 || kindClass == 23; }

bool IsNumeric(uint8_t kindClass) { return (kindClass >= 14 && kindClass <= 31) || kindClass == 39 || kindClass == 40; }

// The integer a binary item holds (sizes 1, 2, 4, 8), as decimal text; empty
// for other sizes.
std::string BinaryText(const util::ParamInfo& item, bool isSigned) {
  size_t width = item.binary.size();
  if (width != 1 && width != 2 && width != 4 && width != 8) return {};
  uint64_t bits = 0;
  std::memcpy(&bits, item.binary.data(), width);
  if (isSigned && width < 8 && (bits >> (8 * width - 1)) & 1) bits |= ~uint64_t{0} << (8 * width);
  char buffer[24];
  auto [end, error] = isSigned ? std::to_chars(buffer, buffer + sizeof buffer, static_cast<int64_t>(bits))
                               : std::to_chars(buffer, buffer + sizeof buffer, bits);
  (void)error;
  return std::string(buffer, end);
}

void TrimRight(std::string& text) {
  size_t end = text.find_last_not_of(" \t\r\n\v\f");
  text.erase(end == std::string::npos ? 0 : end + 1);
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The integer at the start of a text, as strtoll reads it: blanks skipped,
// an optional sign, digits up to the first other character (0 when none),
// held at the 64-bit limits.
int64_t LeadingInteger(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  uint64_t magnitude = 0;
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    unsigned digit = text[i] - '0';
    magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
  }
  return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

// A whole text as a real with '.' as the decimal point (leading blanks and a
// '+' allowed); false when anything is left over.
bool ParseReal(std::string_view text, double* value) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  text.remove_prefix(i);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return false;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, *value, std::chars_format::general);
  return error == std::errc() && stop == end;
}

// The source value of an item, or VT_EMPTY when it has none; -1 when a string
// cannot be allocated, E_FAIL for a scaled text that is not a number.
win::HRESULT SourceOf(const util::ParamInfo& item, win::VARIANT* source) {
  uint8_t kindClass = KindClass(item.kind);
  if (kindClass == kClassFloat) {
    if (item.size == 4 && item.binary.size() == 4) {
      float value = 0;
      std::memcpy(&value, item.binary.data(), 4);
      source->vt = win::VT_R8;
      source->dblVal = value;
    } else if (item.size == 8 && item.binary.size() == 8) {
      source->vt = win::VT_R8;
      std::memcpy(&source->dblVal, item.binary.data(), 8);
    }
    return win::S_OK;
  }
  if (HasNoValue(kindClass)) return win::S_OK;

  std::string text;
  if (kindClass == kClassSigned || kindClass == kClassUnsigned) {
    text = BinaryText(item, kindClass == kClassSigned);
  } else if (item.text) {
    text = *item.text;
  }
  TrimRight(text);

  if (!IsNumeric(kindClass)) {
    source->vt = win::VT_BSTR;
    source->bstrVal = win::SysAllocStringUtf8(text);
    return source->bstrVal == nullptr ? -1 : win::S_OK;
  }
  int scale = static_cast<int8_t>(item.scale);
  if (scale == 0) {
    int64_t value = LeadingInteger(text);
    if (value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max()) {
      source->vt = win::VT_I4;
      source->lVal = static_cast<int32_t>(value);
    } else {
      source->vt = win::VT_I8;
      source->llVal = value;
    }
    return win::S_OK;
  }
  AdjustDecimalSeparator(text);
  double value = 0;
  if (!ParseReal(text, &value)) return win::E_FAIL;
  value /= std::pow(10.0, std::abs(scale));
  if (item.size == 4) {
    source->vt = win::VT_R4;
    source->fltVal = static_cast<float>(value);
  } else {
    source->vt = win::VT_R8;
    source->dblVal = value;
  }
  return win::S_OK;
}

// A VARIANT owned by this scope.
struct OwnedVariant {
  OwnedVariant() { win::VariantInit(&value); }
  ~OwnedVariant() { win::VariantClear(&value); }
  OwnedVariant(const OwnedVariant&) = delete;
  OwnedVariant& operator=(const OwnedVariant&) = delete;
  win::VARIANT value;
};

// The result as 8-bit text in the ANSI code page; false when it has no text
// form.
bool AnsiTextOf(const win::VARIANT& source, std::string* text) {
  OwnedVariant converted;
  if (win::FAILED(win::VariantChangeType(&converted.value, &source, 0, win::VT_BSTR))) return false;
  win::BSTR bstr = converted.value.bstrVal;
  *text = win::FromWide(std::u16string_view(bstr ? bstr : u"", win::SysStringLen(bstr)));
  return true;
}

// A VT_R4 or VT_R8 value into an item, which becomes floating point.
void StoreReal(util::ParamInfo& item, const win::VARIANT& real) {
  item.kind = util::kKindFloat;
  item.size = real.vt == win::VT_R4 ? 4 : 8;
  item.binary.assign(item.size, 0);
  std::memcpy(item.binary.data(), &real.llVal, item.size);
  item.text.reset();
}

bool IsIntegerSource(win::VARTYPE type) {
  switch (type) {
    case win::VT_I1: case win::VT_I2: case win::VT_I4: case win::VT_INT:
    case win::VT_UI1: case win::VT_UI2: case win::VT_UI4: case win::VT_UINT:
      return true;
    default:
      return false;
  }
}

// A result into a binary argument.
void WriteBinary(util::ParamInfo& item, const win::VARIANT& source) {
  size_t width = item.size;
  if (width != 1 && width != 2 && width != 4 && width != 8) return;
  uint64_t bits = 0;
  if (IsIntegerSource(source.vt)) {
    // The low 32 bits as they stand, extended for an 8-byte item.
    uint32_t low = source.ulVal;
    bits = item.kind == util::kKindSigned ? static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(low)))
                                          : low;
  } else if (source.vt == win::VT_I8 || source.vt == win::VT_UI8) {
    bits = source.ullVal;
  } else {
    // Text, booleans and the like: their number, never their pointer bits.
    OwnedVariant converted;
    if (win::FAILED(win::VariantChangeType(&converted.value, &source, 0, win::VT_I8))) return;
    bits = static_cast<uint64_t>(converted.value.llVal);
  }
  item.binary.assign(width, 0);
  std::memcpy(item.binary.data(), &bits, width);
  item.text.reset();
}

}  // namespace

uint8_t KindClass(uint16_t kind) { return kind < kKindClasses.size() ? kKindClasses[kind] : 0; }

char DecimalPoint() { return g_decimalPoint.load(std::memory_order_relaxed); }
void SetDecimalPoint(char point) { g_decimalPoint.store(point, std::memory_order_relaxed); }

void AdjustDecimalSeparator(std::string& text) {
  char point = DecimalPoint();
  // Only a separator can stand for the decimal point: a digit, sign, blank or
  // exponent letter would change the number itself, and a byte above 0x7F is
  // not a character of its own in the (UTF-8) text.
  bool partOfNumber = (point >= '0' && point <= '9') || point == '+' || point == '-' || point == 'e' || point == 'E';
  if (point == '.' || point == '\0' || static_cast<unsigned char>(point) >= 0x80 || partOfNumber || IsBlank(point))
    return;
  for (char& c : text)
    if (c == point) c = '.';
}

win::HRESULT CobolItemToVariant(win::VARIANT* destination, const util::ParamInfo& item) {
  OwnedVariant source;
  if (win::HRESULT hr = SourceOf(item, &source.value); hr != win::S_OK) return hr;
  win::VARTYPE wanted = destination->vt;
  if (wanted == win::VT_VARIANT || wanted == (win::VT_VARIANT | win::VT_BYREF)) return win::S_OK;
  wanted &= ~win::VT_BYREF;
  win::VariantClear(destination);
  if (wanted == win::VT_EMPTY) wanted = source.value.vt;
  destination->vt = wanted;
  win::HRESULT hr = win::VariantChangeType(destination, &source.value, 0, wanted);
  return win::FAILED(hr) ? hr : win::S_OK;
}

win::HRESULT VariantToCobolItem(util::ParamInfo& item, const win::VARIANT& source, bool isReturnValue) {
  bool isReal = source.vt == win::VT_R4 || source.vt == win::VT_R8;
  win::VARIANT scaled = source;
  if (isReal && !isReturnValue && item.kind == kKindNumericText) {
    // A scaled numeric item takes the digits without the decimal point.
    int scale = std::abs(static_cast<int8_t>(item.scale));
    if (source.vt == win::VT_R4) {
      scaled.fltVal = source.fltVal * std::pow(10.0f, static_cast<float>(scale));
    } else {
      scaled.dblVal = source.dblVal * std::pow(10.0, scale);
    }
  } else if (isReal) {
    StoreReal(item, source);
    return win::S_OK;
  } else if (!isReturnValue && item.kind == util::kKindFloat) {
    // A floating-point item carries no text (its size is not a text length):
    // the result as a double, or the item stays as it was.
    OwnedVariant converted;
    if (!win::FAILED(win::VariantChangeType(&converted.value, &source, 0, win::VT_R8)))
      StoreReal(item, converted.value);
    return win::S_OK;
  } else if (!isReturnValue && (item.kind == util::kKindSigned || item.kind == util::kKindUnsigned)) {
    WriteBinary(item, source);
    return win::S_OK;
  }

  std::string text;
  if (!AnsiTextOf(scaled, &text)) return win::S_OK;
  if (isReturnValue) {
    item.kind = kKindText;
    item.size = static_cast<uint32_t>(text.size());
  } else if (item.kind == kKindText) {
    if (text.size() > item.size) text.resize(item.size);
  } else if (text.size() < item.size) {
    text.insert(0, item.size - text.size(), '0');
  }
  item.text = win::AnsiToUtf8(text);
  item.binary.clear();
  return win::S_OK;
}

}  // namespace dotnetinvoke
