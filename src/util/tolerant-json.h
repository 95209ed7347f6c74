// A lenient JSON reader for documents written by hand or by older clients.
//
// It accepts what strict JSON refuses and keeps going past errors:
// - comments, "// ..." to the end of the line and "/* ... */";
// - true, false and null in any letter case;
// - closing brackets missing at the end of the text (open objects and arrays
//   are closed there);
// - adjacent string literals, joined into one ("a" "b" is "ab"), and raw line
//   breaks (any control character) inside a string;
// - a comma before a closing bracket.
// Anything else it cannot read counts as an error: the reader skips the
// offending character (or member) and goes on. After `maxErrors` errors, or
// at a bracket nested deeper than `maxDepth`, it stops; whatever it built so
// far is the result. It never throws and never reads past the text.
//
// The result is a nlohmann::json value (objects keep the last of duplicate
// names); integers that fit are integers, others are floating point. A number
// past the double range keeps its place: one too small reads as zero, one too
// large counts an error and reads as the largest finite value of its sign.
#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

namespace util {

struct TolerantJsonResult {
  nlohmann::json value;  // null when the text holds no value at all
  int errors = 0;
  bool stopped = false;  // the error cap or the depth cap ended reading early
};

TolerantJsonResult ParseTolerantJson(std::string_view text, int maxErrors = 30, int maxDepth = 64);

}  // namespace util
