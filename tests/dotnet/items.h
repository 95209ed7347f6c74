// COBOL items for the bridge's tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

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

inline util::ParamInfo FloatItem(float value) {
  util::ParamInfo item;
  item.kind = 23;
  item.size = 4;
  item.binary.resize(4);
  std::memcpy(item.binary.data(), &value, 4);
  return item;
}

inline util::ParamInfo DoubleItem(double value) {
  util::ParamInfo item;
  item.kind = 23;
  item.size = 8;
  item.binary.resize(8);
  std::memcpy(item.binary.data(), &value, 8);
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
