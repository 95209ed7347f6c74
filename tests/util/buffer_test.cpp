/*
 * Checks BufferReader, BufferWriter and the Buf* append helpers against byte strings written out
 * in hex. Reader tests run each getter through a small lambda that seeds its target with a marker,
 * so the expected text shows whether the getter left the target alone, replaced it or appended to
 * it, and the expected position shows how far the reader moved. Writer tests compare output with
 * golden hex. The record tests write a record, check its bytes, then read it back. In every golden
 * string here, multi-byte integers are big-endian on the wire, and text travels in a one-byte code
 * page.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "util/buffer.h"

using util::BufferReader;
using util::BufferWriter;
using Bytes = std::vector<uint8_t>;

namespace {

// Formats bytes as upper-case hex pairs separated by single spaces, so {0x01, 0xAB} gives "01 AB".
// part holds two digits, a space and the NUL. The last space is dropped, so empty input gives an
// empty string.
std::string Hex(const Bytes& bytes) {
  std::string text;
  char part[4];
  for (uint8_t b : bytes) {
    std::snprintf(part, sizeof part, "%02X ", b);
    text += part;
  }
  if (!text.empty()) text.pop_back();
  return text;
}

// Copies a value's bytes in the host's own order. Records carry binary values this way, while the
// wire form is big-endian, so the record tests check the conversion out and the conversion back.
template <typename T>
Bytes HostBytes(T value) {
  Bytes bytes(sizeof(T));
  std::memcpy(bytes.data(), &value, sizeof(T));
  return bytes;
}

// ---- Getters: each element is read all or nothing ----

// Runs one getter on a reader and describes the target afterwards. Targets
// start as 7 (integers), "~" (text) or EE (byte buffers), so an unchanged or
// appended-to target shows.
using Getter = std::function<bool(BufferReader&, std::string&)>;

// Wraps an integer getter. The explicit T names the pointer type, so
// Int<int32_t>(&BufferReader::GetULong) takes the member that fills an int32_t. The value starts
// at 7, so a read that left it alone shows as "7".
template <typename T>
Getter Int(bool (BufferReader::*get)(T*)) {
  return [get](BufferReader& reader, std::string& out) {
    T value = 7;
    bool ok = (reader.*get)(&value);
    out = std::to_string(value);
    return ok;
  };
}

// Wraps a text getter. The target starts as "~", so "~abc" means the getter appended, "~" means it
// left the string alone, and "" means it cleared it.
Getter Text(bool (BufferReader::*get)(std::string*)) {
  return [get](BufferReader& reader, std::string& out) {
    out = "~";
    return (reader.*get)(&out);
  };
}

// Reads exactly n raw bytes as text through the code page, with the same "~" marker.
Getter TextOf(size_t n) {
  return [n](BufferReader& reader, std::string& out) {
    out = "~";
    return reader.GetBytesAsString(n, &out);
  };
}

// The target starts as the single byte EE. A result of "01 02" shows the target was replaced, not
// appended to, and "EE" shows it was not touched.
Getter Block() {
  return [](BufferReader& reader, std::string& out) {
    Bytes target{0xEE};
    bool ok = reader.GetBuffer(&target);
    out = Hex(target);
    return ok;
  };
}

// The block seen in place: it lies in the reader's own bytes.
Getter BlockInPlace() {
  return [](BufferReader& reader, std::string& out) {
    std::span<const uint8_t> target;
    bool ok = reader.GetBufferView(&target);
    // The view must start and end inside reader.Data(). An empty view passes, since it points at
    // nothing to check.
    const bool inside = target.empty() || (target.data() >= reader.Data().data() &&
                                           target.data() + target.size() <= reader.Data().data() + reader.Data().size());
    out = inside ? Hex(Bytes(target.begin(), target.end())) : "outside the reader's bytes";
    return ok;
  };
}

// Seeded true so a zero byte visibly turns it false. A nonzero byte such as 0x02 reads as true.
Getter Bool() {
  return [](BufferReader& reader, std::string& out) {
    bool value = true;
    bool ok = reader.GetBool(&value);
    out = value ? "true" : "false";
    return ok;
  };
}

// One row: the input bytes, the getter, whether it should succeed, the reader's position
// afterwards and the expected description of the target.
struct GetterCase {
  const char* name;
  Bytes wire;
  Getter getter;
  bool ok;
  size_t position;
  std::string target;
};

// Buffers count no NUL: 00 00 00 02 followed by two bytes gives those two bytes. When 10 is
// announced and only 6 bytes remain, the read fails after the four-byte length and leaves the
// target as it was. Text getters turn the code-page byte E9 into the UTF-8 pair C3 A9.
TEST(BufferReaderTest, GettersReadEachElementAllOrNothing) {
  // A failed read never moves past an element that is not all there. A short integer keeps
  // position 0, while a string whose two-byte length was read but whose body is short stops at 2.
  // String and LargeString lengths count the closing NUL, so 00 04 'a' 'b' 'c' 00 yields "abc",
  // and a length of 1 yields nothing. StringEx takes a one-byte length, or FF and then a four-byte
  // one; a zero length clears the target and fails. StringEx2 accepts the NUL missing at the very
  // end (4 announced, three letters left), but not two bytes missing.
  const GetterCase cases[] = {
      {"UShort exact", {0x00, 0x2A}, Int<uint16_t>(&BufferReader::GetUShort), true, 2, "42"},
      {"UShort one byte short", {0x00}, Int<uint16_t>(&BufferReader::GetUShort), false, 0, "7"},
      {"UChar empty", {}, Int<uint8_t>(&BufferReader::GetUChar), false, 0, "7"},
      {"Char negative", {0xFF}, Int<int8_t>(&BufferReader::GetChar), true, 1, "-1"},
      {"Bool not zero", {0x02}, Bool(), true, 1, "true"},
      {"Bool zero", {0x00}, Bool(), true, 1, "false"},
      {"Short two's complement", {0xFF, 0xFE}, Int<int16_t>(&BufferReader::GetShort), true, 2, "-2"},
      {"ULong", {0x89, 0xAB, 0xCD, 0xEF}, Int<uint32_t>(&BufferReader::GetULong), true, 4, "2309737967"},
      {"ULong as signed", {0xFF, 0xFF, 0xFF, 0xFF}, Int<int32_t>(&BufferReader::GetULong), true, 4, "-1"},
      {"ULong short", {0x01, 0x02, 0x03}, Int<uint32_t>(&BufferReader::GetULong), false, 0, "7"},
      {"LongLong", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}, Int<int64_t>(&BufferReader::GetLongLong),
       true, 8, "-256"},
      {"LongLong short", {1, 2, 3, 4, 5, 6, 7}, Int<int64_t>(&BufferReader::GetLongLong), false, 0, "7"},
      {"String L=0", {0x00, 0x00}, Text(&BufferReader::GetString), true, 2, "~"},
      {"String NUL only", {0x00, 0x01, 0x00}, Text(&BufferReader::GetString), true, 3, "~"},
      {"String abc", {0x00, 0x04, 'a', 'b', 'c', 0x00}, Text(&BufferReader::GetString), true, 6, "~abc"},
      {"String short body", {0x00, 0x05, 'a', 'b'}, Text(&BufferReader::GetString), false, 2, "~"},
      {"String short length", {0x00}, Text(&BufferReader::GetString), false, 0, "~"},
      {"String code page", {0x00, 0x02, 0xE9, 0x00}, Text(&BufferReader::GetString), true, 4, "~\xC3\xA9"},
      {"LargeString abc", {0, 0, 0, 4, 'a', 'b', 'c', 0}, Text(&BufferReader::GetLargeString), true, 8, "~abc"},
      {"LargeString short length", {0, 0, 0}, Text(&BufferReader::GetLargeString), false, 0, "~"},
      {"LargeString short body", {0, 0, 0, 9, 'a'}, Text(&BufferReader::GetLargeString), false, 4, "~"},
      {"StringEx escaped", {0xFF, 0, 0, 0, 4, 'a', 'b', 'c', 0}, Text(&BufferReader::GetStringEx), true, 9, "~abc"},
      {"StringEx short", {0x04, 'a', 'b', 'c', 0}, Text(&BufferReader::GetStringEx), true, 5, "~abc"},
      {"StringEx L=0", {0x00}, Text(&BufferReader::GetStringEx), false, 1, ""},
      {"StringEx escaped L=0", {0xFF, 0, 0, 0, 0}, Text(&BufferReader::GetStringEx), false, 5, ""},
      {"StringEx short escape", {0xFF, 0, 0}, Text(&BufferReader::GetStringEx), false, 1, "~"},
      {"StringEx short body", {0x04, 'a', 'b'}, Text(&BufferReader::GetStringEx), false, 1, "~"},
      {"StringEx2 at message end", {0x04, 'a', 'b', 'c'}, Text(&BufferReader::GetStringEx2), true, 4, "~abc"},
      {"StringEx2 escaped", {0xFF, 0, 0, 0, 3, 'a', 'b'}, Text(&BufferReader::GetStringEx2), true, 7, "~ab"},
      {"StringEx2 short body", {0x04, 'a', 'b'}, Text(&BufferReader::GetStringEx2), false, 1, "~"},
      {"StringEx2 L=0", {0x00, 'a'}, Text(&BufferReader::GetStringEx2), false, 1, ""},
      {"Buffer", {0, 0, 0, 2, 0x01, 0x02}, Block(), true, 6, "01 02"},
      {"Buffer L=0", {0, 0, 0, 0}, Block(), true, 4, "EE"},
      {"Buffer 10 of 6", {0, 0, 0, 10, 1, 2, 3, 4, 5, 6}, Block(), false, 4, "EE"},
      {"Buffer in place", {0, 0, 0, 2, 0x01, 0x02}, BlockInPlace(), true, 6, "01 02"},
      {"Buffer in place L=0", {0, 0, 0, 0}, BlockInPlace(), true, 4, ""},
      {"Buffer in place 10 of 6", {0, 0, 0, 10, 1, 2, 3, 4, 5, 6}, BlockInPlace(), false, 4, ""},
      {"BytesAsString", {'a', 'b', 'c'}, TextOf(3), true, 3, "~abc"},
      {"BytesAsString short", {'a', 'b'}, TextOf(3), false, 0, "~"},
      {"BytesAsString E9", {0xE9}, TextOf(1), true, 1, "~\xC3\xA9"},
  };
  for (const GetterCase& c : cases) {
    SCOPED_TRACE(c.name);
    // An exactly sized heap copy, so the sanitizer sees any read past the end.
    Bytes wire(c.wire);
    BufferReader reader(wire);
    std::string target;
    // The result, the position and the target are checked separately, so a getter that fails but
    // still moves or writes is caught.
    EXPECT_EQ(c.getter(reader, target), c.ok);
    EXPECT_EQ(reader.Position(), c.position);
    EXPECT_EQ(target, c.target);
  }
}

// The second constructor argument sets the start offset. Reading from 2 gives 0x002A = 42; after
// that nothing remains and the next read fails.
TEST(BufferReaderTest, StartsAtTheGivenPosition) {
  Bytes wire{0x00, 0x07, 0x00, 0x2A};
  BufferReader reader(wire, 2);
  uint16_t value = 0;
  ASSERT_TRUE(reader.GetUShort(&value));
  EXPECT_EQ(value, 42);
  EXPECT_EQ(reader.Remaining(), 0u);
  EXPECT_FALSE(reader.GetUShort(&value));
}

// All 256 byte values go to UTF-8 text through GetBytesAsString and back through PutText, and must
// come out the same, so the code page maps each byte to its own character. PutText adds no closing
// NUL, or the sizes would differ.
TEST(BufferCodePageTest, EveryByteRoundTripsThroughText) {
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
  BufferReader reader(all);
  std::string text;
  ASSERT_TRUE(reader.GetBytesAsString(all.size(), &text));
  EXPECT_NE(text.find("\xC3\xA9"), std::string::npos);  // 0xE9 is é in Windows-1252

  Bytes written;
  BufferWriter(written).PutText(text);
  EXPECT_EQ(written, all);
}

// ---- Putters ----

TEST(BufferWriterTest, SignedPuttersWriteTwosComplement) {
  // Negative values come out in big-endian two's complement. As a long, -2 is FF FF FF FE; as a
  // short, -1 is FF FF; as a long long, -256 is seven FF then 00; as a char, -128 is 80. That
  // makes 19 bytes in all.
  Bytes out;
  BufferWriter writer(out);
  writer.PutLong(-2);
  writer.PutShort(-1);
  writer.PutLongLong(-256);
  writer.PutChar(-128);
  writer.PutULong(0x01020304);
  EXPECT_EQ(Hex(out), "FF FF FF FE FF FF FF FF FF FF FF FF FF 00 80 01 02 03 04");
}

TEST(BufferWriterTest, TextZIsTheCodePageFormWithItsNul) {
  Bytes out;
  // PutTextZ turns each UTF-8 é back into E9, writes t as 74, and ends with a NUL.
  BufferWriter(out).PutTextZ("\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(Hex(out), "E9 74 E9 00");
}

// ---- Parameter records ----

util::ParamInfo Record(uint16_t kind, uint32_t size, Bytes binary) {
  // Every record gets the same attr, scale and mode, so each round trip also checks that these
  // fields come back unchanged.
  util::ParamInfo record;
  record.kind = kind;
  record.size = size;
  record.binary = std::move(binary);
  record.attr = 0xA1;
  record.scale = 0xFE;
  record.mode = 2;
  return record;
}

// Text records carry their value in text, not binary, under the kind that the cases named text
// use.
util::ParamInfo TextRecord(uint32_t size, std::optional<std::string> text) {
  util::ParamInfo record = Record(10, size, {});
  record.text = std::move(text);
  return record;
}

// valueOnWire is the hex between the 12-byte header and the final two-byte mode. binaryBack and
// textBack are what the read must give back.
struct RecordCase {
  const char* name;
  util::ParamInfo record;
  std::string valueOnWire;  // hex of the value element
  Bytes binaryBack;
  std::optional<std::string> textBack;
};

TEST(ParamInfoTest, EveryKindAndSizeRoundTrips) {
  // Integers go big-endian at their size's width, so 16-bit -300 is FE D4. An integer of size 3 or
  // 0 writes no value and reads back none. A float record of size 6 still writes and returns the
  // full eight-byte double. Text is cut or padded with spaces to size wire bytes after code-page
  // conversion: size 5 with "ab" writes 61 62 20 20 20 and reads back "ab   ". Missing text also
  // goes as blanks.
  const RecordCase cases[] = {
      {"signed 1", Record(13, 1, HostBytes<int8_t>(-2)), "FE", HostBytes<int8_t>(-2), {}},
      {"signed 2", Record(13, 2, HostBytes<int16_t>(-300)), "FE D4", HostBytes<int16_t>(-300), {}},
      {"signed 4", Record(13, 4, HostBytes<int32_t>(-70000)), "FF FE EE 90", HostBytes<int32_t>(-70000), {}},
      {"signed 8", Record(13, 8, HostBytes<int64_t>(-2)), "FF FF FF FF FF FF FF FE", HostBytes<int64_t>(-2), {}},
      {"signed 3 has no value", Record(13, 3, {1, 2, 3}), "", {}, {}},
      {"signed 0 has no value", Record(13, 0, {}), "", {}, {}},
      {"unsigned 1", Record(14, 1, HostBytes<uint8_t>(0xF0)), "F0", HostBytes<uint8_t>(0xF0), {}},
      {"unsigned 2", Record(14, 2, HostBytes<uint16_t>(0xBEEF)), "BE EF", HostBytes<uint16_t>(0xBEEF), {}},
      {"unsigned 4", Record(14, 4, HostBytes<uint32_t>(0xDEADBEEF)), "DE AD BE EF", HostBytes<uint32_t>(0xDEADBEEF),
       {}},
      {"unsigned 8", Record(14, 8, HostBytes<uint64_t>(0x0102030405060708)), "01 02 03 04 05 06 07 08",
       HostBytes<uint64_t>(0x0102030405060708), {}},
      {"unsigned 5 has no value", Record(14, 5, {1, 2, 3, 4, 5}), "", {}, {}},
      {"float 4", Record(23, 4, HostBytes<float>(1.0f)), "3F 80 00 00", HostBytes<float>(1.0f), {}},
      {"double 8", Record(23, 8, HostBytes<double>(1.0)), "3F F0 00 00 00 00 00 00", HostBytes<double>(1.0), {}},
      {"double of odd size 6", Record(23, 6, HostBytes<double>(-2.5)), "C0 04 00 00 00 00 00 00",
       HostBytes<double>(-2.5), {}},
      {"text padded", TextRecord(5, "ab"), "61 62 20 20 20", {}, "ab   "},
      {"text cut", TextRecord(5, "abcdefg"), "61 62 63 64 65", {}, "abcde"},
      {"text code page", TextRecord(3, "\xC3\xA9"), "E9 20 20", {}, "\xC3\xA9  "},
      {"text empty", TextRecord(0, ""), "", {}, ""},
      {"text missing goes as blanks", TextRecord(2, std::nullopt), "20 20", {}, "  "},
  };
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes wire;
    BufferWriter writer(wire);
    // The second argument is written first, as the four-byte lead word checked below.
    writer.SetParamInfo(c.record, 0x01020304);
    // The sentinel after the record proves the reader consumes exactly the record, no more and no
    // less.
    writer.PutULong(0x5E471E1);  // sentinel

    // Header: lead word, size, kind, attr, scale; then the value; then mode.
    ASSERT_GE(wire.size(), 12u + 2u + 4u);
    EXPECT_EQ(Hex(Bytes(wire.begin(), wire.begin() + 4)), "01 02 03 04");
    // The value lies between the 12 header bytes and the last 6, which are two bytes of mode and
    // the four-byte sentinel.
    EXPECT_EQ(Hex(Bytes(wire.begin() + 12, wire.end() - 6)), c.valueOnWire);

    BufferReader reader(wire);
    util::ParamInfo back;
    ASSERT_TRUE(reader.GetParamInfo(&back));
    EXPECT_EQ(back.size, c.record.size);
    EXPECT_EQ(back.kind, c.record.kind);
    EXPECT_EQ(back.attr, 0xA1);
    EXPECT_EQ(back.scale, 0xFE);
    EXPECT_EQ(back.mode, 2);
    EXPECT_EQ(back.binary, c.binaryBack);
    EXPECT_EQ(back.text, c.textBack);
    uint32_t sentinel = 0;
    ASSERT_TRUE(reader.GetULong(&sentinel));
    EXPECT_EQ(sentinel, 0x5E471E1u);
    EXPECT_EQ(reader.Remaining(), 0u);
  }
}

TEST(ParamInfoTest, TruncatedRecordFailsWithoutValue) {
  // Every prefix of a whole record, from empty up to one byte short, must fail.
  for (const util::ParamInfo& record : {Record(13, 4, HostBytes<int32_t>(5)), TextRecord(4, "abcd")}) {
    Bytes whole;
    BufferWriter(whole).SetParamInfo(record, 0);
    for (size_t cut = 0; cut < whole.size(); ++cut) {
      SCOPED_TRACE(cut);
      Bytes wire(whole.begin(), whole.begin() + cut);
      BufferReader reader(wire);
      // back starts as a copy that already holds a value, so the checks show a failed read clears
      // binary and text rather than leaving the old value.
      util::ParamInfo back = record;
      EXPECT_FALSE(reader.GetParamInfo(&back));
      EXPECT_TRUE(back.binary.empty());
      EXPECT_FALSE(back.text.has_value());
    }
  }
}

TEST(ParamInfoTest, ExtensionRecordIsFourUShorts) {
  Bytes wire;
  BufferWriter writer(wire);
  // Each of the four fields goes as a big-endian unsigned short, eight bytes in all.
  writer.SetParamInfoEx({0x4045, 0x0102, 0, 0xFFFF});
  EXPECT_EQ(Hex(wire), "40 45 01 02 00 00 FF FF");

  util::ParamInfoEx back;
  // With one byte missing the read fails and the reader stays at 0, so the record is read all or
  // nothing.
  Bytes shortWire(wire.begin(), wire.end() - 1);
  BufferReader shortReader(shortWire);
  EXPECT_FALSE(shortReader.GetParamInfoEx(&back));
  EXPECT_EQ(shortReader.Position(), 0u);

  BufferReader reader(wire);
  ASSERT_TRUE(reader.GetParamInfoEx(&back));
  EXPECT_EQ(back.type, 0x4045);
  EXPECT_EQ(back.tag, 0x0102);
  EXPECT_EQ(back.reserved2, 0xFFFF);
}

// ---- Return-value record ----

util::ReturnInfo Return(uint8_t kind, uint32_t size, Bytes binary, std::optional<std::string> text = {}) {
  util::ReturnInfo record;
  record.kind = kind;
  record.size = size;
  record.binary = std::move(binary);
  record.text = std::move(text);
  return record;
}

TEST(ReturnInfoTest, GoldenBytes) {
  util::ReturnInfo full = Return(13, 4, HostBytes<int32_t>(-5));
  full.scale = -2;
  full.attr = 0x0102;
  full.reserved = 0x0A0B0C0D;
  // The golden strings show the layout: a four-byte size, a four-byte scale, a two-byte attr, a
  // one-byte kind and four reserved bytes, then the value. So a scale of -2 is FF FF FF FE, and
  // the header is 15 bytes. Unlike the parameter record, a missing text object writes no value at
  // all, and neither does an integer of size 3.
  const struct {
    const char* name;
    util::ReturnInfo record;
    std::string wire;
  } cases[] = {
      {"signed with all fields", full, "00 00 00 04 FF FF FF FE 01 02 0D 0A 0B 0C 0D FF FF FF FB"},
      {"unsigned 2", Return(14, 2, HostBytes<uint16_t>(0xABCD)), "00 00 00 02 00 00 00 00 00 00 0E 00 00 00 00 AB CD"},
      {"integer of odd size", Return(14, 3, {1, 2, 3}), "00 00 00 03 00 00 00 00 00 00 0E 00 00 00 00"},
      {"float", Return(27, 4, HostBytes<float>(1.0f)), "00 00 00 04 00 00 00 00 00 00 1B 00 00 00 00 3F 80 00 00"},
      {"double", Return(27, 8, HostBytes<double>(1.0)),
       "00 00 00 08 00 00 00 00 00 00 1B 00 00 00 00 3F F0 00 00 00 00 00 00"},
      {"text padded", Return(10, 4, {}, "ab"), "00 00 00 04 00 00 00 00 00 00 0A 00 00 00 00 61 62 20 20"},
      {"text cut", Return(10, 2, {}, "\xC3\xA9t\xC3\xA9"), "00 00 00 02 00 00 00 00 00 00 0A 00 00 00 00 E9 74"},
      {"no text object", Return(10, 4, {}), "00 00 00 04 00 00 00 00 00 00 0A 00 00 00 00"},
      {"all zero", Return(0, 0, {}), "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes wire;
    BufferWriter(wire).SetReturnInfo(c.record);
    EXPECT_EQ(Hex(wire), c.wire);
  }
}

// ---- Append helpers ----

TEST(AppendHelpersTest, LongStringAndIntegersGoldenAndReadBack) {
  // The calls update block and length. The block comes from the heap and is released with
  // std::free at the end.
  uint8_t* block = nullptr;
  uint32_t length = 0;
  // A long string is a four-byte length counting the NUL, then the text and the NUL, so "abc"
  // takes 8 bytes.
  ASSERT_NE(util::BufAppendLongString(block, length, "abc"), nullptr);
  ASSERT_EQ(length, 8u);
  EXPECT_EQ(Hex(Bytes(block, block + length)), "00 00 00 04 61 62 63 00");

  ASSERT_NE(util::BufAppendByte(block, length, 0x7F), nullptr);
  ASSERT_NE(util::BufAppendULong(block, length, 0xCAFEF00D), nullptr);
  ASSERT_NE(util::BufAppendLongString(block, length, "\xC3\xA9"), nullptr);
  // The empty string still takes five bytes: length 1 and the NUL. é goes as E9 with length 2, so
  // the block grows to 8+1+4+6+5 = 24 bytes.
  ASSERT_NE(util::BufAppendLongString(block, length, ""), nullptr);
  EXPECT_EQ(Hex(Bytes(block, block + length)),
            "00 00 00 04 61 62 63 00 7F CA FE F0 0D 00 00 00 02 E9 00 00 00 00 01 00");

  // Reading the block back with the reader's getters gives the same values, with nothing left
  // over.
  BufferReader reader({block, length});
  std::string first, second, third;
  uint8_t byte = 0;
  uint32_t word = 0;
  EXPECT_TRUE(reader.GetLargeString(&first));
  EXPECT_TRUE(reader.GetUChar(&byte));
  EXPECT_TRUE(reader.GetULong(&word));
  EXPECT_TRUE(reader.GetLargeString(&second));
  EXPECT_TRUE(reader.GetLargeString(&third));
  EXPECT_EQ(first, "abc");
  EXPECT_EQ(second, "\xC3\xA9");
  EXPECT_EQ(third, "");
  EXPECT_EQ(reader.Remaining(), 0u);
  std::free(block);
}

TEST(AppendHelpersTest, AppendIntWritesLowBytesIntoRoomAlreadyThere) {
  uint32_t length = 1;
  // A null block fails and leaves length alone.
  EXPECT_EQ(util::BufAppendInt(nullptr, length, 1, 2), nullptr);
  EXPECT_EQ(length, 1u);

  // The block from BufGrow here has room for the four bytes that the write below fills.
  uint8_t* grown = util::BufGrow(nullptr, 0, 4);
  ASSERT_NE(grown, nullptr);
  length = 1;
  grown[0] = 0xAA;
  // Only the low three bytes of the value are written, big-endian, after the one byte already in
  // use: 66 77 88. The same pointer comes back because the room was already there.
  EXPECT_EQ(util::BufAppendInt(grown, length, 0x1122334455667788, 3), grown);
  EXPECT_EQ(length, 4u);
  EXPECT_EQ(Hex(Bytes(grown, grown + length)), "AA 66 77 88");
  std::free(grown);
}

}  // namespace
