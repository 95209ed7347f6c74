// Letter case as Windows compares names (file and registry names alike).
//
// Contract:
// - UpcaseChar: the simple Unicode upper-case mapping of one character of
//   the basic plane (what CharUpperW gives), read from the C.UTF-8 tables,
//   never from the process locale; a character outside the basic plane, a
//   surrogate or a value above U+10FFFF maps to itself.
// - Thread-safe.
#pragma once

namespace win {

char32_t UpcaseChar(char32_t c);

}  // namespace win
