// What the fuzz targets share: a private registry and token key, and a
// cursor that splits one input into sizes and pieces. (fuzz_quiet.h adds a
// quiet log for the targets that link the program's code.)
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace fuzz {

// The settings come from a fresh folder, never the user's.
inline void PrivateProcess() {
  static std::string dir = [] {
    char pattern[] = "/tmp/vnt-fuzz-XXXXXX";
    const char* made = mkdtemp(pattern);
    return std::string(made ? made : "/tmp");
  }();
  setenv("VNT_REGISTRY_DIR", dir.c_str(), 1);
  setenv("VNT_TOKEN_KEY", "FuzzTokenKey-0123456789abcdefghi", 1);  // 32 characters
}

// Reads small numbers from the front of an input and hands out the rest.
class Cursor {
 public:
  Cursor(const uint8_t* data, size_t size) : _data(data, size) {}

  bool Empty() const { return _data.empty(); }
  size_t Remaining() const { return _data.size(); }

  uint8_t Byte() {
    if (_data.empty()) return 0;
    uint8_t b = _data[0];
    _data = _data.subspan(1);
    return b;
  }
  uint16_t U16() { return static_cast<uint16_t>(Byte() | (Byte() << 8)); }

  // Up to n bytes from the front.
  std::span<const uint8_t> Take(size_t n) {
    n = std::min(n, _data.size());
    auto piece = _data.first(n);
    _data = _data.subspan(n);
    return piece;
  }
  std::span<const uint8_t> Rest() { return Take(_data.size()); }

 private:
  std::span<const uint8_t> _data;
};

}  // namespace fuzz
