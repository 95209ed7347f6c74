// COBOL items and automation values for the bridge's tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/automation.h"
#include "util/buffer.h"

// A text item (kinds other than 13, 14 and 23); its size is the text's length
// unless given.
inline util::ParamInfo TextItem(uint16_t kind, const std::string& text, int8_t scale = 0, int size = -1) {
  util::ParamInfo item;
  item.kind = kind;
  item.text = text;
  item.size = size < 0 ? static_cast<uint32_t>(text.size()) : static_cast<uint32_t>(size);
  item.scale = static_cast<uint8_t>(scale);
  return item;
}

// A binary item (kinds 13 and 14) of `size` bytes holding the low bytes of value.
inline util::ParamInfo BinaryItem(uint16_t kind, uint32_t size, uint64_t value) {
  util::ParamInfo item;
  item.kind = kind;
  item.size = size;
  if (size == 1 || size == 2 || size == 4 || size == 8) {
    item.binary.resize(size);
    std::memcpy(item.binary.data(), &value, size);
  }
  return item;
}

// A floating-point item (kind 23): a float for size 4, else a double.
inline util::ParamInfo RealItem(double value, uint32_t size = 8) {
  util::ParamInfo item;
  item.kind = 23;
  item.size = size;
  float single = static_cast<float>(value);
  const void* bytes = size == 4 ? static_cast<const void*>(&single) : &value;
  item.binary.resize(size == 4 ? 4 : 8);
  std::memcpy(item.binary.data(), bytes, item.binary.size());
  return item;
}

// The integer a binary item holds, sign-extended from its size.
inline int64_t SignedValue(const util::ParamInfo& item) {
  uint64_t bits = 0;
  std::memcpy(&bits, item.binary.data(), std::min<size_t>(item.binary.size(), 8));
  size_t width = item.binary.size();
  if (width > 0 && width < 8 && (bits >> (8 * width - 1)) & 1) bits |= ~uint64_t{0} << (8 * width);
  return static_cast<int64_t>(bits);
}

// A VARIANT as "type:value", for table rows.
inline std::string Show(const win::VARIANT& v) {
  char text[64];
  switch (v.vt) {
    case win::VT_EMPTY: return "empty";
    case win::VT_BSTR: return "bstr:" + win::Utf8FromBstr(v.bstrVal);
    case win::VT_I2: return "i2:" + std::to_string(v.iVal);
    case win::VT_I4: return "i4:" + std::to_string(v.lVal);
    case win::VT_I8: return "i8:" + std::to_string(v.llVal);
    case win::VT_UI4: return "ui4:" + std::to_string(v.ulVal);
    case win::VT_VARIANT: return "variant";
    case win::VT_R4: std::snprintf(text, sizeof text, "r4:%.6g", v.fltVal); return text;
    case win::VT_R8: std::snprintf(text, sizeof text, "r8:%.15g", v.dblVal); return text;
    default: return "vt" + std::to_string(v.vt);
  }
}
