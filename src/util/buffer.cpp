/*
 * Converts between byte buffers and values in a wire format: big-endian integers, length-prefixed
 * strings and parameter and return records. BufferReader walks a span from a position. Each
 * primitive read checks that enough bytes remain and fails without moving. A compound read that
 * fails may already have taken its length prefix. BufferWriter appends the matching forms to a
 * byte vector, and the Buf* functions append them to a realloc-grown block with a 32-bit length.
 * Text is converted between UTF-8 and the 8-bit code page in both directions. Record values stay
 * host-order in memory and become big-endian only on the wire.
 */
#include "util/buffer.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/codepage.h"

// Record values are kept as host-order bytes; the wire is big-endian.
static_assert(std::endian::native == std::endian::little, "host-order record values assume little-endian");

namespace util {

namespace {

// Width of a record's binary value on the wire; 0 when it carries none.
size_t IntegerWidth(uint32_t size) {
  // Any other size carries no binary value; for example, size 3 gives 0.
  return (size == 1 || size == 2 || size == 4 || size == 8) ? size : 0;
}

size_t ParamValueWidth(uint16_t kind, uint32_t size) {
  if (kind == kKindSigned || kind == kKindUnsigned) return IntegerWidth(size);
  // A float of size 4 stays 4 wide, and any other size counts as 8; for example, size 10 gives 8.
  if (kind == kKindFloat) return size == 4 ? 4 : 8;
  return 0;
}

size_t ReturnValueWidth(uint8_t kind, uint32_t size) {
  if (kind == kKindSigned || kind == kKindUnsigned) return IntegerWidth(size);
  if (kind == kReturnKindFloat) return size == 4 ? 4 : 8;
  return 0;
}

// Floats count as text here too, but their nonzero width is tested first, so only non-integer,
// non-float kinds reach the text branches.
bool IsText(uint16_t kind) { return kind != kKindSigned && kind != kKindUnsigned; }

// The bit pattern of a host-order value; missing bytes count as 0.
uint64_t BitsOf(const std::vector<uint8_t>& binary, size_t width) {
  uint64_t bits = 0;
  // Copies the low bytes; for example, a 2-byte binary read at width 4 leaves the upper two bytes
  // 0.
  if (!binary.empty()) std::memcpy(&bits, binary.data(), std::min(width, binary.size()));
  return bits;
}

std::vector<uint8_t> HostBytes(uint64_t bits, size_t width) {
  std::vector<uint8_t> bytes(width);
  // On this little-endian host the low width bytes come first, so bits 0x0102 at width 2 give
  // {0x02, 0x01}.
  std::memcpy(bytes.data(), &bits, width);
  return bytes;
}

// The 8-bit form of the text, padded with spaces or cut to exactly size bytes.
std::string FixedText(std::string_view text, uint32_t size) {
  std::string ansi = win::Utf8ToAnsi(text);
  // For example, "abc" becomes "abc  " at size 5 and "ab" at size 2.
  ansi.resize(size, ' ');
  return ansi;
}

}  // namespace

// ---- BufferReader ----

BufferReader::BufferReader(std::span<const uint8_t> data, size_t position)
    : _data(data), _position(position) {}

bool BufferReader::GetValue(size_t width, uint64_t* bits) {
  // More than 8 bytes could not fit in the 64-bit result.
  if (width > sizeof(uint64_t) || !Has(width)) return false;
  uint64_t value = 0;
  // Big-endian: the bytes 01 02 at width 2 give 0x0102.
  for (size_t i = 0; i < width; ++i) value = (value << 8) | _data[_position + i];
  _position += width;
  *bits = value;
  return true;
}

namespace {
template <typename T>
bool GetInteger(BufferReader& reader, T* value) {
  uint64_t bits = 0;
  if (!reader.GetValue(sizeof(T), &bits)) return false;
  *value = static_cast<T>(bits);  // two's complement for signed targets
  return true;
}
}  // namespace

bool BufferReader::GetUChar(uint8_t* value) { return GetInteger(*this, value); }
bool BufferReader::GetChar(int8_t* value) { return GetInteger(*this, value); }
bool BufferReader::GetShort(int16_t* value) { return GetInteger(*this, value); }
bool BufferReader::GetUShort(uint16_t* value) { return GetInteger(*this, value); }
bool BufferReader::GetULong(uint32_t* value) { return GetInteger(*this, value); }
bool BufferReader::GetULong(int32_t* value) { return GetInteger(*this, value); }
bool BufferReader::GetLongLong(int64_t* value) { return GetInteger(*this, value); }
bool BufferReader::GetLongLong(uint64_t* value) { return GetInteger(*this, value); }

bool BufferReader::GetBool(bool* value) {
  uint8_t byte = 0;
  if (!GetUChar(&byte)) return false;
  *value = byte != 0;
  return true;
}

// Moves past consume bytes but converts only the first take of them, so take must not exceed
// consume. The text is appended to target, not put in its place.
bool BufferReader::ReadText(size_t consume, size_t take, std::string* target) {
  if (!Has(consume)) return false;
  const char* start = reinterpret_cast<const char*>(_data.data() + _position);
  target->append(win::AnsiToUtf8(std::string_view(start, take)));
  _position += consume;
  return true;
}

bool BufferReader::GetString(std::string* target) {
  uint16_t length = 0;
  if (!GetUShort(&length)) return false;
  // The length counts a trailing byte that is skipped: 4 consumes 4 bytes and keeps 3, and 0
  // appends nothing and succeeds.
  return length == 0 || ReadText(length, length - 1u, target);
}

bool BufferReader::GetStringBytes(std::vector<uint8_t>* target) {
  uint16_t length = 0;
  if (!GetUShort(&length)) return false;
  if (length == 0) return true;
  if (!Has(length)) return false;
  // The final byte, counted in length, is consumed but not copied.
  target->insert(target->end(), _data.begin() + _position, _data.begin() + _position + length - 1);
  _position += length;
  return true;
}

bool BufferReader::GetLargeString(std::string* target) {
  uint32_t length = 0;
  if (!GetULong(&length)) return false;
  return length == 0 || ReadText(length, length - 1u, target);
}

bool BufferReader::GetLengthEx(uint32_t* length) {
  uint8_t shortLength = 0;
  if (!GetUChar(&shortLength)) return false;
  // Any byte below 255 is the length itself; 255 means a 32-bit big-endian length follows, for
  // example FF 00 00 01 00 gives 256.
  if (shortLength != 255) {
    *length = shortLength;
    return true;
  }
  return GetULong(length);
}

bool BufferReader::GetTextEx(bool nulOnWire, std::string* target) {
  uint32_t length = 0;
  if (!GetLengthEx(&length)) return false;
  // A zero length empties target and counts as a failed read.
  if (length == 0) {
    target->clear();
    return false;
  }
  // With length 5, GetStringEx consumes 5 bytes and keeps 4, while GetStringEx2 consumes 4 and
  // keeps all 4.
  return ReadText(nulOnWire ? length : length - 1u, length - 1u, target);
}

bool BufferReader::GetStringEx(std::string* target) { return GetTextEx(true, target); }
bool BufferReader::GetStringEx2(std::string* target) { return GetTextEx(false, target); }

bool BufferReader::GetBuffer(std::vector<uint8_t>* target) {
  std::span<const uint8_t> bytes;
  if (!GetBufferView(&bytes)) return false;
  // An empty buffer leaves target as it was.
  if (!bytes.empty()) target->assign(bytes.begin(), bytes.end());
  return true;
}

bool BufferReader::GetBufferView(std::span<const uint8_t>* target) {
  uint32_t length = 0;
  if (!GetULong(&length)) return false;
  if (length != 0 && !Has(length)) return false;
  *target = _data.subspan(_position, length);
  _position += length;
  return true;
}

bool BufferReader::GetBytes(size_t n, std::vector<uint8_t>* target) {
  if (!Has(n)) return false;
  // Raw bytes, unconverted; GetBytesAsString is the form that converts them as text.
  target->insert(target->end(), _data.begin() + _position, _data.begin() + _position + n);
  _position += n;
  return true;
}

bool BufferReader::GetBytesAsString(size_t n, std::string* target) { return ReadText(n, n, target); }

bool BufferReader::GetParamInfo(ParamInfo* record) {
  *record = ParamInfo{};
  ParamInfo read;
  // The leading word is read and dropped; the writer takes it as an argument instead.
  uint32_t leadWord = 0;
  if (!GetULong(&leadWord) || !GetULong(&read.size) || !GetUShort(&read.kind) || !GetUChar(&read.attr) ||
      !GetUChar(&read.scale)) {
    return false;
  }
  size_t width = ParamValueWidth(read.kind, read.size);
  if (width != 0) {
    uint64_t bits = 0;
    if (!GetValue(width, &bits)) return false;
    // Kept in host order, the form BitsOf expects when writing.
    read.binary = HostBytes(bits, width);
  } else if (IsText(read.kind)) {
    std::string text;
    // Text fields take exactly size bytes, the amount FixedText writes.
    if (!ReadText(read.size, read.size, &text)) return false;
    read.text = std::move(text);
  }
  if (!GetUShort(&read.mode)) return false;
  *record = std::move(read);
  return true;
}

bool BufferReader::GetParamInfoEx(ParamInfoEx* record) {
  // One check covers all four two-byte reads, so their results need no test. On failure the record
  // is left untouched.
  if (!Has(8)) return false;
  GetUShort(&record->type);
  GetUShort(&record->tag);
  GetUShort(&record->reserved1);
  GetUShort(&record->reserved2);
  return true;
}

// ---- BufferWriter ----

void BufferWriter::PutValue(uint64_t bits, size_t width) {
  width = std::min(width, sizeof(uint64_t));
  size_t end = _buffer->size() + width;
  _buffer->resize(end);
  for (size_t i = 0; i < width; ++i) {
    (*_buffer)[end - 1 - i] = static_cast<uint8_t>(bits);
    bits >>= 8;
  }
}

void BufferWriter::PutBytes(const void* bytes, size_t length) {
  if (length == 0) return;
  const auto* first = static_cast<const uint8_t*>(bytes);
  _buffer->insert(_buffer->end(), first, first + length);
}

void BufferWriter::PutText(std::string_view text) {
  std::string ansi = win::Utf8ToAnsi(text);
  PutBytes(ansi.data(), ansi.size());
}

void BufferWriter::PutTextZ(std::string_view text) {
  PutText(text);
  // A NUL byte ends the converted text.
  PutUChar(0);
}

namespace {
// The value of a record: the binary value when it has a width, else the text
// (when there is one) as exactly `size` bytes.
void PutRecordValue(BufferWriter& writer, size_t width, const std::vector<uint8_t>& binary, const std::string* text,
                    uint32_t size) {
  if (width != 0) {
    // Host-order bytes are turned back into bits and then written big-endian.
    writer.PutValue(BitsOf(binary, width), width);
  } else if (text != nullptr) {
    std::string fixed = FixedText(*text, size);
    writer.PutBytes(fixed.data(), fixed.size());
  }
}
}  // namespace

void BufferWriter::SetParamInfo(const ParamInfo& record, uint32_t leadWord) {
  PutULong(leadWord);
  PutULong(record.size);
  PutUShort(record.kind);
  PutUChar(record.attr);
  PutUChar(record.scale);
  // The reader takes exactly `size` bytes of text, so a missing text goes as blanks.
  static const std::string kNoText;
  // Integer kinds get no text, so an integer without a valid width writes no value bytes, as the
  // reader expects.
  const std::string* text = IsText(record.kind) ? (record.text ? &*record.text : &kNoText) : nullptr;
  PutRecordValue(*this, ParamValueWidth(record.kind, record.size), record.binary, text, record.size);
  PutUShort(record.mode);
}

void BufferWriter::SetParamInfoEx(const ParamInfoEx& record) {
  PutUShort(record.type);
  PutUShort(record.tag);
  PutUShort(record.reserved1);
  PutUShort(record.reserved2);
}

void BufferWriter::SetReturnInfo(const ReturnInfo& record) {
  PutULong(record.size);
  PutLong(record.scale);  // widened to 32 bits
  PutUShort(record.attr);
  PutUChar(record.kind);
  PutULong(record.reserved);
  // Kind 23 is text here; only 27 is floating point.
  const std::string* text = IsText(record.kind) && record.text ? &*record.text : nullptr;
  // Unlike SetParamInfo, a text kind with no text writes no bytes.
  PutRecordValue(*this, ReturnValueWidth(record.kind, record.size), record.binary, text, record.size);
}

// ---- Append helpers ----

uint8_t* BufGrow(uint8_t* block, uint32_t length, size_t n) {
  // Sizes beyond 32 bits are refused before realloc, leaving the block untouched.
  if (n > std::numeric_limits<uint32_t>::max() - length) return nullptr;
  // realloc to 0 bytes would free the block; keep at least one byte.
  size_t size = std::max<size_t>(1, size_t{length} + n);
  // When realloc fails it returns null and the old block stays valid.
  return static_cast<uint8_t*>(std::realloc(block, size));
}

// Expects room for n more bytes past length. Writes value big-endian, for example 0x01020304 with
// n 4 as 01 02 03 04. Byte positions beyond 8 get 0.
uint8_t* BufAppendInt(uint8_t* block, uint32_t& length, uint64_t value, unsigned n) {
  if (block == nullptr) return nullptr;
  for (unsigned i = 0; i < n; ++i) {
    unsigned shift = 8 * (n - 1 - i);
    block[length + i] = shift < 64 ? static_cast<uint8_t>(value >> shift) : 0;
  }
  length += n;
  return block;
}

namespace {
// Grows the block by n and appends the low n bytes of value; the caller's
// block is replaced only once the new one is written.
uint8_t* GrowAndAppend(uint8_t*& block, uint32_t& length, uint64_t value, unsigned n) {
  uint8_t* grown = BufGrow(block, length, n);
  if (grown == nullptr) return nullptr;
  // Length changes only after the grow succeeded, so on failure the caller keeps its block and
  // length as they were.
  BufAppendInt(grown, length, value, n);
  block = grown;
  return grown;
}
}  // namespace

uint8_t* BufAppendByte(uint8_t*& block, uint32_t& length, uint8_t value) {
  return GrowAndAppend(block, length, value, 1);
}

uint8_t* BufAppendULong(uint8_t*& block, uint32_t& length, uint32_t value) {
  return GrowAndAppend(block, length, value, 4);
}

uint8_t* BufAppendLongString(uint8_t*& block, uint32_t& length, std::string_view text) {
  std::string ansi = win::Utf8ToAnsi(text);
  return BufAppendLongBytes(block, length, {reinterpret_cast<const uint8_t*>(ansi.data()), ansi.size()});
}

uint8_t* BufAppendLongBytes(uint8_t*& block, uint32_t& length, std::span<const uint8_t> bytes) {
  // Keeps textLength + 5, and the prefix textLength + 1, within 32 bits.
  if (bytes.size() > std::numeric_limits<uint32_t>::max() - 5u) return nullptr;
  uint32_t textLength = static_cast<uint32_t>(bytes.size());
  uint8_t* grown = BufGrow(block, length, size_t{textLength} + 5);
  if (grown == nullptr) return nullptr;
  // The prefix counts the NUL, so "ab" is appended as 00 00 00 03 'a' 'b' 00 and length grows by
  // 7.
  BufAppendInt(grown, length, uint64_t{textLength} + 1, 4);
  if (textLength) std::memcpy(grown + length, bytes.data(), textLength);
  grown[length + textLength] = 0;
  length += textLength + 1;
  block = grown;
  return grown;
}

}  // namespace util
