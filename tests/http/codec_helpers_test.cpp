/*
 * Checks three small HTTP helpers against fixed tables: percent-decoding of URL text, a SHA-1
 * digest, and the lookup of a MIME type from a path's extension. The digest is compared with fixed
 * hex vectors and, byte for byte, with OpenSSL's SHA1 for every input length up to 300. The MIME
 * lookup is tried against the default table and against a table file written to the test's
 * temporary folder. Each failing case prints its input, so a single bad row identifies itself.
 */
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "http/mime.h"
#include "http/sha1.h"
#include "http/urldecode.h"

namespace http {
namespace {

TEST(UrlDecode, Table) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"a+b", "a b"},
      {"%41", "A"},
      {"%4a%4A", "JJ"},
      {"a%20b%2Bc", "a b+c"},
      {"100%", "100%"},         // percent at the end
      {"%4", "%4"},             // one character after it
      {"x%4", "x%4"},
      {"%zz", "%zz"},           // not hexadecimal
      {"%4g1", "%4g1"},
      {"%%41", "%A"},           // the first percent is kept, the second decodes
      {"%00end", std::string_view("\0end", 4)},
      {"%C3%A9", "\xC3\xA9"},   // two separate bytes, each escape on its own
      {"%FF", "\xFF"},
      {"%2", "%2"},
  };
  // A malformed escape stays literal and decoding resumes at the next character, which is why
  // "%%41" gives "%A": the first percent fails on '%' and is copied, then "%41" decodes.
  for (const auto& [input, expected] : cases) EXPECT_EQ(UrlDecode(input), expected) << input;
}

// Turns a byte run into lower-case hex, two digits per byte, so both digest implementations
// compare as strings and a failure prints readable values.
std::string Hex(const uint8_t* bytes, size_t count) {
  std::string out;
  char two[3];
  for (size_t i = 0; i < count; ++i) {
    // The buffer holds two digits plus the terminator, and %02x keeps a leading zero, e.g. byte
    // 0x0a gives "0a" rather than "a".
    std::snprintf(two, sizeof two, "%02x", bytes[i]);
    out += two;
  }
  return out;
}

TEST(Sha1, KnownVectors) {
  const std::pair<std::string, std::string_view> cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      // The accept value of the WebSocket opening handshake's worked example.
      {"dGhlIHNhbXBsZSBub25jZQ==258EAFA5-E914-47DA-95CA-C5AB0DC85B11", "b37a4f2cc0624f1690f64606cf385945b2bec4ea"},
  };
  for (const auto& [input, expected] : cases) {
    Sha1Digest digest = Sha1(input);
    EXPECT_EQ(Hex(digest.data(), digest.size()), expected) << input.size();
  }
}

// Every length around the padding boundaries, against OpenSSL.
TEST(Sha1, MatchesOpenSslForAllShortLengths) {
  std::string data;
  // Lengths 0 through 300 cross several 64-byte block boundaries, where the padding spills into an
  // extra final block.
  for (size_t length = 0; length <= 300; ++length) {
    Sha1Digest ours = Sha1(data);
    uint8_t theirs[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(data.data()), data.size(), theirs);
    ASSERT_EQ(Hex(ours.data(), ours.size()), Hex(theirs, sizeof theirs)) << length;
    // The byte is appended after hashing, so the first round hashes the empty string; length*7+1
    // varies each byte, and only its low eight bits are kept in the char.
    data += static_cast<char>(length * 7 + 1);
  }
}

TEST(Mime, SystemTable) {
  EXPECT_EQ(MimeTypeForPath("/srv/site/index.html"), "text/html");
  EXPECT_EQ(MimeTypeForPath("logo.PNG"), "image/png");
  EXPECT_EQ(MimeTypeForPath("app.js"), "text/javascript");
  EXPECT_EQ(MimeTypeForPath("README"), "text/plain");
  EXPECT_EQ(MimeTypeForPath("data.nosuchextension"), "text/plain");
  EXPECT_EQ(MimeTypeForPath("dir.html/file"), "text/plain");  // the dot is in a folder name
  EXPECT_EQ(MimeTypeForPath("trailing."), "text/plain");
}

TEST(Mime, TableFormat) {
  std::string path = testing::TempDir() + "/mime-types-test";
  {
    // The inner scope closes the stream, so the file is complete on disk before MimeTypeForPath
    // reads it.
    std::ofstream out(path);
    out << "# comment line\n"
        << "application/x-first\tfoo bar  # trailing comment baz\n"
        << "\n"
        << "application/x-second foo qux\n"
        << "application/x-none\n";
  }
  EXPECT_EQ(MimeTypeForPath("a.foo", path), "application/x-first");  // first mention wins
  EXPECT_EQ(MimeTypeForPath("a.bar", path), "application/x-first");
  EXPECT_EQ(MimeTypeForPath("a.qux", path), "application/x-second");
  EXPECT_EQ(MimeTypeForPath("a.baz", path), "text/plain");  // inside a comment
  // A table path that does not exist falls back to text/plain instead of failing.
  EXPECT_EQ(MimeTypeForPath("a.foo", path + ".missing"), "text/plain");
  std::remove(path.c_str());
}

}  // namespace
}  // namespace http
