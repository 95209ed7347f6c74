// The tolerant JSON reader of the configuration document: no crash, no read
// outside, every number it builds finite, and what it builds is stable:
// written as strict JSON and read again, it comes back without an error and
// as the strict reader reads it.
//
// Input: the document text.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "util/tolerant-json.h"

namespace {

using nlohmann::json;

constexpr int kMaxErrors = 30;

bool AllFinite(const json& value) {
  if (value.is_number_float()) return std::isfinite(value.get<double>());
  if (value.is_structured()) {
    for (const json& element : value)
      if (!AllFinite(element)) return false;
  }
  return true;
}

std::string Strict(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  util::TolerantJsonResult result = util::ParseTolerantJson(text, kMaxErrors);
  if (!AllFinite(result.value)) std::abort();
  std::string written = Strict(result.value);
  util::TolerantJsonResult again = util::ParseTolerantJson(written, kMaxErrors);
  json strict = json::parse(written, nullptr, false);
  if (again.errors != 0 || again.stopped || strict.is_discarded() || again.value != strict) std::abort();
  return 0;
}
