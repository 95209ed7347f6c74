/*
 * Reads JSON leniently with a single-pass recursive-descent Reader over a string view. Read skips
 * leading junk until one value parses. Value picks Object, Array, String, Number or a bare word
 * from the first character, and Object and Array call EndOfElement after each element. Every
 * problem goes through Error, which counts it and sets _stopped at the cap; every loop tests
 * _stopped, so reading unwinds with what it built. Only the first value is returned; later text is
 * not read.
 */
#include "util/tolerant-json.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace util {

namespace {

using nlohmann::json;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsWordChar(char c) { return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    // Only ASCII letters are folded, by adding 32; every other byte must match exactly.
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return false;
  }
  return true;
}

// Encodes a code point as 1 to 4 UTF-8 bytes; for example, U+00E9 gives 0xC3 0xA9 (0xC0 | 3, then
// 0x80 | 0x29).
void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

class Reader {
 public:
  Reader(std::string_view text, int maxErrors, int maxDepth)
      : _text(text), _maxErrors(maxErrors), _maxDepth(maxDepth) {}

  TolerantJsonResult Read() {
    TolerantJsonResult result;
    // Text before the first value is skipped, one error per character.
    while (!_stopped) {
      SkipSpace();
      if (AtEnd()) break;
      // The top value is at depth 1, so with maxDepth 64 a bracket nested 65 deep stops reading.
      // On failure Value either consumes text or stops the read, so this loop always advances.
      if (std::optional<json> value = Value(1)) {
        result.value = std::move(*value);
        break;
      }
    }
    result.errors = _errors;
    result.stopped = _stopped;
    return result;
  }

 private:
  bool AtEnd() const { return _pos >= _text.size(); }
  char Peek() const { return _text[_pos]; }

  void Error() {
    // The cap counts this error: with maxErrors 30, the 30th error stops reading, and a cap of 0
    // or less stops at the first error.
    if (++_errors >= _maxErrors) _stopped = true;
  }

  // White space and comments.
  void SkipSpace() {
    while (!AtEnd()) {
      char c = Peek();
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
        ++_pos;
      } else if (c == '/' && _pos + 1 < _text.size() && _text[_pos + 1] == '/') {
        // A line comment ends after its line feed, or at the end of the text.
        size_t end = _text.find('\n', _pos);
        _pos = end == std::string_view::npos ? _text.size() : end + 1;
      } else if (c == '/' && _pos + 1 < _text.size() && _text[_pos + 1] == '*') {
        size_t end = _text.find("*/", _pos + 2);
        if (end == std::string_view::npos) {
          Error();  // unterminated comment: it runs to the end
          _pos = _text.size();
        } else {
          _pos = end + 2;
        }
      } else {
        return;
      }
    }
  }

  // One value; none (after counting an error and consuming at least one
  // character) when none starts here.
  std::optional<json> Value(int depth) {
    // Every caller checks AtEnd first, because Peek has no bounds check.
    char c = Peek();
    if (c == '{' || c == '[') {
      // The depth cap stops the whole read, not only this branch, and leaves the bracket unread.
      if (depth > _maxDepth) {
        Error();
        _stopped = true;
        return std::nullopt;
      }
      return c == '{' ? Object(depth) : Array(depth);
    }
    if (c == '"') return json(String());
    if (c == '-' || IsDigit(c)) return Number();
    if (IsWordChar(c)) {
      size_t start = _pos;
      while (!AtEnd() && IsWordChar(Peek())) ++_pos;
      std::string_view word = _text.substr(start, _pos - start);
      // The word is read whole, so "nullx" is one error, while "NULL" and "True" are accepted.
      if (EqualsNoCase(word, "true")) return json(true);
      if (EqualsNoCase(word, "false")) return json(false);
      if (EqualsNoCase(word, "null")) return json(nullptr);
      Error();
      return std::nullopt;
    }
    Error();
    ++_pos;
    return std::nullopt;
  }

  json Object(int depth) {
    json object = json::object();
    ++_pos;  // '{'
    while (!_stopped) {
      SkipSpace();
      if (AtEnd()) break;  // closing bracket missing at the end: tolerated
      char c = Peek();
      if (c == '}') {
        ++_pos;
        break;
      }
      // Stray commas are skipped with one error each. A trailing comma before '}' is consumed by
      // EndOfElement and costs nothing.
      if (c == ',') {  // an empty member
        Error();
        ++_pos;
        continue;
      }
      if (c != '"') {  // a name must be a string
        // A name that is not a string is skipped one character at a time, so {a:1} costs three
        // errors (a, :, 1) and yields an empty object.
        Error();
        ++_pos;
        continue;
      }
      std::string name = String();
      SkipSpace();
      if (!AtEnd() && Peek() == ':') {
        ++_pos;
      } else {
        // A missing colon counts an error, but the value is still read: {"a" 1} gives a: 1.
        Error();
      }
      SkipSpace();
      // Reaching the end or the cap after the name drops the member.
      if (AtEnd() || _stopped) break;
      if (Peek() == ',' || Peek() == '}') {
        Error();  // a name without a value
      } else if (std::optional<json> value = Value(depth + 1)) {
        // Assignment replaces an earlier member of the same name, so the last duplicate wins.
        object[name] = std::move(*value);
      }
      EndOfElement('}');
    }
    return object;
  }

  json Array(int depth) {
    json array = json::array();
    ++_pos;  // '['
    while (!_stopped) {
      SkipSpace();
      if (AtEnd()) break;
      char c = Peek();
      if (c == ']') {
        ++_pos;
        break;
      }
      if (c == ',') {
        Error();
        ++_pos;
        continue;
      }
      // A failed element is dropped; Value has already counted its error.
      if (std::optional<json> value = Value(depth + 1)) array.push_back(std::move(*value));
      EndOfElement(']');
    }
    return array;
  }

  // After an element: a comma is consumed; the closing bracket and the end
  // are left for the caller; anything else is a missing comma.
  void EndOfElement(char close) {
    SkipSpace();
    if (AtEnd() || _stopped) return;
    // A missing comma costs one error but keeps both elements: [1 2] gives [1, 2].
    if (Peek() == ',')
      ++_pos;
    else if (Peek() != close)
      Error();
  }

  // A string literal, joined with the literals that directly follow it.
  std::string String() {
    // Adjacent literals join even inside arrays, so ["a" "b"] has one element, "ab"; comments may
    // sit between the literals.
    std::string out;
    for (;;) {
      ++_pos;  // opening quote
      bool closed = false;
      while (!AtEnd()) {
        char c = _text[_pos++];
        if (c == '"') {
          closed = true;
          break;
        }
        if (c != '\\') {
          out += c;  // raw control characters and line breaks are kept
          continue;
        }
        if (AtEnd()) break;
        Escape(out);
      }
      if (!closed) {
        // An unclosed literal, including one that ends in a backslash, consumes the rest of the
        // text and keeps what it read.
        Error();
        return out;
      }
      size_t after = _pos;
      SkipSpace();
      if (AtEnd() || Peek() != '"') {
        _pos = after;
        return out;
      }
    }
  }

  void Escape(std::string& out) {
    char c = _text[_pos++];
    switch (c) {
      case '"': out += '"'; return;
      case '\\': out += '\\'; return;
      case '/': out += '/'; return;
      case 'b': out += '\b'; return;
      case 'f': out += '\f'; return;
      case 'n': out += '\n'; return;
      case 'r': out += '\r'; return;
      case 't': out += '\t'; return;
      case 'u': break;
      default:
        // An unknown escape counts an error and keeps the character: \q gives q.
        Error();
        out += c;
        return;
    }
    std::optional<uint32_t> unit = Hex4();
    if (!unit) {
      Error();
      return;
    }
    uint32_t code = *unit;
    if (code >= 0xD800 && code <= 0xDBFF) {
      size_t save = _pos;
      std::optional<uint32_t> low;
      if (_pos + 1 < _text.size() && _text[_pos] == '\\' && _text[_pos + 1] == 'u') {
        _pos += 2;
        low = Hex4();
      }
      if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
        code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
      } else {
        // A lone high surrogate becomes U+FFFD without an error, and the text after it is read
        // again, so a following escape stands on its own; a lone low surrogate below also becomes
        // U+FFFD.
        _pos = save;
        code = 0xFFFD;
      }
    } else if (code >= 0xDC00 && code <= 0xDFFF) {
      code = 0xFFFD;
    }
    AppendUtf8(out, code);
  }

  std::optional<uint32_t> Hex4() {
    if (_text.size() - _pos < 4) return std::nullopt;
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      char c = _text[_pos + i];
      int digit = IsDigit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
      if (digit < 0) return std::nullopt;
      value = value * 16 + static_cast<uint32_t>(digit);
    }
    _pos += 4;
    return value;
  }

  std::optional<json> Number() {
    size_t start = _pos;
    if (Peek() == '-') ++_pos;
    size_t digits = _pos;
    while (!AtEnd() && IsDigit(Peek())) ++_pos;
    // A minus with no digit after it, as in "-x", is an error, and the minus stays consumed.
    if (_pos == digits) {
      Error();
      return std::nullopt;
    }
    bool integral = true;
    if (!AtEnd() && Peek() == '.') {
      integral = false;
      ++_pos;
      while (!AtEnd() && IsDigit(Peek())) ++_pos;
    }
    if (!AtEnd() && (Peek() == 'e' || Peek() == 'E')) {
      integral = false;
      ++_pos;
      if (!AtEnd() && (Peek() == '+' || Peek() == '-')) ++_pos;
      while (!AtEnd() && IsDigit(Peek())) ++_pos;
    }
    const char* first = _text.data() + start;
    const char* last = _text.data() + _pos;
    // Integers that overflow int64, such as 9223372036854775808, fall through and are read as a
    // double.
    if (integral) {
      int64_t value = 0;
      auto [end, error] = std::from_chars(first, last, value);
      if (error == std::errc() && end == last) return json(value);
    }
    double value = 0;
    auto [end, error] = std::from_chars(first, last, value);
    if (error == std::errc::result_out_of_range && end == last) {
      // Past the double range the number keeps its place: one too small reads
      // as zero, as a strict reader gives it; one too large counts an error
      // and becomes the largest finite value of its sign.
      bool negative = *first == '-';
      if (SignificantExponent(std::string_view(first, last - first)) < 0)
        return json(negative ? -0.0 : 0.0);
      Error();
      return json(negative ? -std::numeric_limits<double>::max() : std::numeric_limits<double>::max());
    }
    // Any text that from_chars does not consume whole is an error, and the number is dropped.
    if (error != std::errc() || end != last) {
      Error();
      return std::nullopt;
    }
    return json(value);
  }

  // The decimal exponent of the first significant digit of a number of JSON
  // form ("-12.5e3" gives 4): negative for a magnitude below 1. Saturates far
  // beyond the double range, so no length or exponent overflows it.
  static int64_t SignificantExponent(std::string_view number) {
    // Works on the digits alone and never converts the value: "0.00123" gives -3, the first
    // nonzero digit being three places right of the point, and "1e400" gives 400.
    constexpr int64_t kFar = int64_t{1} << 40;
    size_t i = number.empty() || number[0] != '-' ? 0 : 1;
    int64_t position = 0;  // exponent of the digit at i
    size_t integerEnd = number.find_first_not_of("0123456789", i);
    if (integerEnd == std::string_view::npos) integerEnd = number.size();
    // The first digit's exponent is the length of the integer part minus one, leading zeros
    // included; each digit passed lowers it by one.
    position = static_cast<int64_t>(integerEnd - i) - 1;
    std::optional<int64_t> first;
    for (; i < number.size() && number[i] != 'e' && number[i] != 'E'; ++i) {
      if (number[i] == '.') continue;
      if (number[i] != '0' && !first) first = position;
      --position;
    }
    if (!first) return -kFar;  // all zeros: never out of range
    int64_t exponent = 0;
    if (i < number.size()) {
      ++i;  // 'e'
      bool negative = i < number.size() && number[i] == '-';
      if (i < number.size() && (number[i] == '-' || number[i] == '+')) ++i;
      // Capping at 2^40 keeps exponent * 10 within int64, however many digits follow.
      for (; i < number.size(); ++i) exponent = std::min(exponent * 10 + (number[i] - '0'), kFar);
      if (negative) exponent = -exponent;
    }
    return *first + exponent;
  }

  std::string_view _text;
  size_t _pos = 0;
  int _errors = 0;
  const int _maxErrors;
  const int _maxDepth;
  // Set by Error at the cap or by the depth cap.
  bool _stopped = false;
};

}  // namespace

// Each call reads with a fresh Reader, and the result owns its values, so the text need only
// outlive the call.
TolerantJsonResult ParseTolerantJson(std::string_view text, int maxErrors, int maxDepth) {
  return Reader(text, maxErrors, maxDepth).Read();
}

}  // namespace util
