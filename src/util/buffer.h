// The binary codec of the request protocol.
//
// Every integer on the wire is big-endian; signed values are two's complement.
// Text in the program is UTF-8; on the wire it is 8-bit text in the ANSI code
// page (one byte, one character), converted through win::AnsiToUtf8 and
// win::Utf8ToAnsi. Lengths, padding and cutting count 8-bit characters.
//
// BufferReader getters read each wire element (an integer, a length, the body
// of a string or block) all or nothing: when fewer bytes remain than the
// element needs, the getter returns false, the position stays at the start of
// that element and the target keeps its value. A length read before a short
// body stays consumed. String getters append to their target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace util {

// Data kinds of parameter and return-value records; every other kind is text.
constexpr uint16_t kKindSigned = 13;
constexpr uint16_t kKindUnsigned = 14;
constexpr uint16_t kKindFloat = 23;        // parameter records
constexpr uint8_t kReturnKindFloat = 27;   // return-value record

// One parameter of a .NET invocation or DLL call.
struct ParamInfo {
  // Kinds 13 and 14: the integer's `size` bytes in host order (empty for sizes
  // other than 1, 2, 4, 8). Kind 23: a float (size 4) or a double (any other
  // size) in host order, 4 or 8 bytes.
  std::vector<uint8_t> binary;
  // Every other kind: the text, or none.
  std::optional<std::string> text;
  uint32_t size = 0;  // bytes for kinds 13, 14, 23; 8-bit characters for text
  uint16_t kind = 0;
  uint8_t attr = 0;
  uint8_t scale = 0;
  uint16_t mode = 0;  // 2 = by value for DLL calls
};

// The extension record of one .NET parameter: four u16 carried unchanged.
struct ParamInfoEx {
  uint16_t type = 0;
  uint16_t tag = 0;
  uint16_t reserved1 = 0;
  uint16_t reserved2 = 0;
};

// The return value of a .NET invocation (only ever written).
struct ReturnInfo {
  // Kinds 13 and 14 as in ParamInfo; kind 27: a float (size 4) or a double.
  std::vector<uint8_t> binary;
  // Every other kind: the text, or none (then no value bytes are written).
  std::optional<std::string> text;
  uint32_t size = 0;
  int16_t scale = 0;
  uint16_t attr = 0;
  uint32_t reserved = 0;
  uint8_t kind = 0;
};

// Read cursor over one received message; neither owns nor changes the bytes.
class BufferReader {
 public:
  explicit BufferReader(std::span<const uint8_t> data, size_t position = 0);

  size_t Position() const { return _position; }
  size_t Remaining() const { return _position < _data.size() ? _data.size() - _position : 0; }
  std::span<const uint8_t> Data() const { return _data; }

  bool GetUChar(uint8_t* value);
  bool GetChar(int8_t* value);
  bool GetBool(bool* value);
  bool GetShort(int16_t* value);
  bool GetUShort(uint16_t* value);
  bool GetULong(uint32_t* value);
  bool GetULong(int32_t* value);  // signed 32-bit fields share the wire form
  bool GetLongLong(int64_t* value);
  bool GetLongLong(uint64_t* value);

  // u16 length L counting a NUL, then L - 1 characters and the NUL (skipped).
  // L = 0 is an empty string and succeeds.
  bool GetString(std::string* target);
  // As GetString, the characters as raw bytes (no code-page conversion).
  bool GetStringBytes(std::vector<uint8_t>* target);
  // As GetString with a u32 length. This is what BufAppendLongString writes.
  bool GetLargeString(std::string* target);
  // u8 length, 255 escaping to a u32 length; then as GetString. L = 0 empties
  // the target and fails.
  bool GetStringEx(std::string* target);
  // Length as GetStringEx, but the NUL it counts is not sent: L - 1 characters.
  bool GetStringEx2(std::string* target);
  // u32 length L, then L raw bytes; the target holds exactly those bytes
  // (unchanged when L = 0).
  bool GetBuffer(std::vector<uint8_t>* target);
  // As GetBuffer, the bytes left where they are: the target views them in
  // the message (empty when L = 0).
  bool GetBufferView(std::span<const uint8_t>* target);
  // n raw bytes as one element, appended to the target.
  bool GetBytes(size_t n, std::vector<uint8_t>* target);
  // n 8-bit characters as one element, appended to the target.
  bool GetBytesAsString(size_t n, std::string* target);

  // On failure the record is left empty (no value).
  bool GetParamInfo(ParamInfo* record);
  bool GetParamInfoEx(ParamInfoEx* record);

  // Width-generic integer read (1 to 8 bytes), the bit pattern zero-extended.
  bool GetValue(size_t width, uint64_t* bits);

 private:
  bool Has(size_t n) const { return n <= Remaining(); }
  bool GetLengthEx(uint32_t* length);
  // The length of GetStringEx, then L characters with or without the NUL.
  bool GetTextEx(bool nulOnWire, std::string* target);
  // Needs `consume` bytes, appends the first `take` as text, consumes all.
  bool ReadText(size_t consume, size_t take, std::string* target);

  std::span<const uint8_t> _data;
  size_t _position;
};

// Appending writer over one reply.
class BufferWriter {
 public:
  explicit BufferWriter(std::vector<uint8_t>& buffer) : _buffer(&buffer) {}

  std::vector<uint8_t>& Buffer() { return *_buffer; }

  void PutUChar(uint8_t value) { PutValue(value, 1); }
  void PutChar(int8_t value) { PutValue(static_cast<uint8_t>(value), 1); }
  void PutUShort(uint16_t value) { PutValue(value, 2); }
  void PutShort(int16_t value) { PutValue(static_cast<uint16_t>(value), 2); }
  void PutULong(uint32_t value) { PutValue(value, 4); }
  void PutLong(int32_t value) { PutValue(static_cast<uint32_t>(value), 4); }
  void PutULongLong(uint64_t value) { PutValue(value, 8); }
  void PutLongLong(int64_t value) { PutValue(static_cast<uint64_t>(value), 8); }
  void PutBytes(const void* bytes, size_t length);
  void PutBytes(std::span<const uint8_t> bytes) { PutBytes(bytes.data(), bytes.size()); }
  // The 8-bit form of the text, with no length and no terminator.
  void PutText(std::string_view text);
  // The 8-bit form of the text and a NUL (the form of text replies).
  void PutTextZ(std::string_view text);

  void SetParamInfo(const ParamInfo& record, uint32_t leadWord);
  void SetParamInfoEx(const ParamInfoEx& record);
  void SetReturnInfo(const ReturnInfo& record);

  // Width-generic integer write: the low `width` bytes (1 to 8), most
  // significant first.
  void PutValue(uint64_t bits, size_t width);

 private:
  std::vector<uint8_t>* _buffer;
};

// C-style helpers over a reply block that a handler grows with realloc and
// hands to the dispatcher, which frees it. The block starts as nullptr with
// length 0. When an allocation fails they return nullptr and leave the block
// and length as they were (the old block is still the caller's to free).

// Reallocates the block to length + n bytes and returns it without storing it.
uint8_t* BufGrow(uint8_t* block, uint32_t length, size_t n);
// Writes the low n bytes of value, most significant first, at offset length of
// a block that already has room, and adds n to length. nullptr for no block.
uint8_t* BufAppendInt(uint8_t* block, uint32_t& length, uint64_t value, unsigned n);
uint8_t* BufAppendByte(uint8_t*& block, uint32_t& length, uint8_t value);
uint8_t* BufAppendULong(uint8_t*& block, uint32_t& length, uint32_t value);
// Appends u32 (L + 1), the L bytes of the text's 8-bit form and a NUL.
uint8_t* BufAppendLongString(uint8_t*& block, uint32_t& length, std::string_view text);
// The same for raw bytes, written as they are.
uint8_t* BufAppendLongBytes(uint8_t*& block, uint32_t& length, std::span<const uint8_t> bytes);

}  // namespace util
