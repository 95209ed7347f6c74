/*
 * Checks the ordered name/value containers used for HTTP headers, the WebSocket Message type and
 * the status reason phrases. Set folds repeated names case-insensitively into one entry, joining
 * the values with commas and keeping the first spelling of the name. Get, Has, RemoveAt, Clear and
 * copying must keep lookups by name in step with the stored order. Message constructors choose the
 * opcode from the argument type, text for strings and binary for byte pointers, and give an empty
 * payload for null or zero-length input.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "http/field.h"
#include "http/header.h"
#include "http/message.h"
#include "http/status.h"

namespace http {
namespace {

TEST(FieldArray, SetJoinsRepeatedNamesAndKeepsFirstSpelling) {
  HeaderArray headers;
  EXPECT_TRUE(headers.Set("Accept", "text/html"));
  EXPECT_TRUE(headers.Set("Host", "127.0.0.1"));
  EXPECT_TRUE(headers.Set("ACCEPT", "application/json"));
  EXPECT_TRUE(headers.Set("accept", "*/*"));

  ASSERT_EQ(headers.Count(), 2u);
  EXPECT_EQ(headers[0].name, "Accept");
  EXPECT_EQ(headers[0].value, "text/html,application/json,*/*");
  // Lookup ignores case as well, so any spelling finds the one joined entry.
  EXPECT_EQ(headers.Get("aCcEpT"), "text/html,application/json,*/*");
  EXPECT_EQ(headers[1].name, "Host");
}

TEST(FieldArray, EmptyNameOrValueStoresNothing) {
  FieldArray fields;
  EXPECT_FALSE(fields.Set("", "v"));
  EXPECT_FALSE(fields.Set("n", ""));
  EXPECT_TRUE(fields.IsEmpty());
  ASSERT_TRUE(fields.Set("n", "a"));
  EXPECT_FALSE(fields.Set("N", ""));
  EXPECT_EQ(fields.Get("n"), "a");  // no trailing comma from the refused value
}

TEST(FieldArray, GetMissingIsEmptyAndRemoveAtKeepsOrder) {
  FieldArray fields;
  fields.Set("a", "1");
  fields.Set("b", "2");
  fields.Set("c", "3");
  EXPECT_EQ(fields.Get("d"), "");
  EXPECT_FALSE(fields.Has("d"));
  // Index 1 is "b"; "c" shifts down to index 1 and the relative order is kept.
  fields.RemoveAt(1);
  ASSERT_EQ(fields.Count(), 2u);
  EXPECT_EQ(fields[0].name, "a");
  EXPECT_EQ(fields[1].name, "c");
  EXPECT_EQ(fields.Get("b"), "");
}

// Lookups go through an index by name: it must follow removals, repeated
// names in any case, and copies.
TEST(FieldArray, LookupsStayRightAfterRemovalsAndCopies) {
  FieldArray fields;
  for (int i = 0; i < 500; ++i) fields.Set("Name-" + std::to_string(i), std::to_string(i));
  // This differs from Name-7 only in case, so it joins that entry as "7,again" instead of adding a
  // 501st; the two removals then leave 498.
  fields.Set("NAME-7", "again");
  fields.RemoveAt(3);
  // Removing index 3 and then index 0 deletes Name-3 and Name-0 and shifts the position of every
  // later entry, which the lookups below must follow.
  fields.RemoveAt(0);
  const FieldArray copy = fields;
  for (const FieldArray* array : {static_cast<const FieldArray*>(&fields), &copy}) {
    ASSERT_EQ(array->Count(), 498u);
    EXPECT_FALSE(array->Has("name-0"));
    EXPECT_FALSE(array->Has("name-3"));
    EXPECT_EQ(array->Get("name-7"), "7,again");
    EXPECT_EQ(array->Get("NAME-499"), "499");
    // Every stored entry must be found again by its own name with its own value, in the original
    // and in the copy alike.
    for (size_t i = 0; i < array->Count(); ++i) EXPECT_EQ(array->Get((*array)[i].name), (*array)[i].value);
  }
  fields.Clear();
  // After Clear the old names are gone, and a fresh Set starts a new entry instead of appending to
  // "7,again".
  EXPECT_FALSE(fields.Has("name-7"));
  EXPECT_TRUE(fields.Set("Name-7", "new"));
  EXPECT_EQ(fields.Get("name-7"), "new");
}

std::string PayloadOf(const Message& m) { return std::string(m.PayloadText()); }

TEST(Message, Constructors) {
  Message close(kOpClose);
  EXPECT_EQ(close.opcode, kOpClose);
  EXPECT_EQ(close.length, 0u);
  EXPECT_FALSE(close.masked);
  EXPECT_TRUE(close.payload.empty());

  EXPECT_EQ(Message("hello").opcode, kOpText);
  EXPECT_EQ(PayloadOf(Message("hello")), "hello");
  const char* none = nullptr;
  // A null C string is treated like an empty one and still gets the text opcode.
  EXPECT_TRUE(Message(none).payload.empty());
  EXPECT_EQ(Message(none).opcode, kOpText);

  std::string withNul("a\0b\xC3\xA9", 5);
  Message text(withNul);
  EXPECT_EQ(text.opcode, kOpText);
  EXPECT_EQ(PayloadOf(text), withNul);  // every byte, NUL included

  const uint8_t bytes[] = {0x00, 0xFF, 0x10};
  Message binary(bytes, sizeof bytes);
  EXPECT_EQ(binary.opcode, kOpBinary);
  EXPECT_EQ(binary.payload, ByteBuffer(bytes, bytes + 3));
  // A null pointer with a non-zero size and a real pointer with zero size both give an empty
  // payload, still with the binary opcode.
  EXPECT_TRUE(Message(nullptr, 5).payload.empty());
  EXPECT_TRUE(Message(bytes, 0).payload.empty());
  EXPECT_EQ(Message(nullptr, 5).opcode, kOpBinary);
}

TEST(Message, CopyCopiesEveryField) {
  Message original(kOpBinary);
  original.length = 300;
  original.masked = true;
  original.mask = {1, 2, 3, 4};
  original.payload = {9, 8, 7};
  MessageArray fragments;
  // push_back stores a copy, so growing the original's payload afterwards must not change the
  // stored fragment.
  fragments.push_back(original);
  original.payload.push_back(6);
  const Message& copy = fragments[0];
  EXPECT_EQ(copy.opcode, kOpBinary);
  EXPECT_EQ(copy.length, 300u);
  EXPECT_TRUE(copy.masked);
  EXPECT_EQ(copy.mask, (std::array<uint8_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(copy.payload, (ByteBuffer{9, 8, 7}));
}

TEST(Status, ReasonPhrases) {
  const std::pair<int, std::string_view> cases[] = {
      {100, "Continue"},   {101, "Switching Protocols"}, {200, "OK"},
      {304, "Not Modified"}, {400, "Bad Request"},       {404, "Not Found"},
      {416, "Requested Range Not Satisfiable"},          {426, "Upgrade Required"},
      {449, "Retry With"}, {451, "Unavailable For Legal Reasons"},
      {509, "Bandwidth Limit Exceeded"},
      {299, ""},           {0, ""},                      {-404, ""}};
  // Codes without a phrase, including negative ones, give an empty description.
  for (const auto& [code, phrase] : cases) EXPECT_EQ(Status(code).GetDescription(), phrase) << code;
}

}  // namespace
}  // namespace http
