/*
 * Tests check the token functions: rurAesCtr256 against published AES-256-CTR vectors and against
 * OpenSSL's EVP cipher, EncryptToken and DecryptToken with Base64 IV and token text, key length
 * and default-key rules, and the separate Base64, random string and hex dump helpers. Byte vectors
 * come from hex text, and AsText turns raw bytes into program text so key and plain text can be
 * fed to the token interface. The one test that sets the key environment variable removes it again
 * before it ends.
 */
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "token.h"

using Bytes = std::vector<uint8_t>;

namespace {

// Reads two hex digits at a time; a trailing odd digit is dropped because the loop needs both
// characters of a pair.
Bytes FromHex(std::string_view hex) {
  Bytes bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return bytes;
}

// Raw bytes as program text, so that their 8-bit form is the bytes again.
std::string AsText(const Bytes& bytes) {
  return win::AnsiToUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Copies each char as one byte, so text compares directly with decrypted bytes.
Bytes BytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// NIST SP 800-38A, F.5.5 (CTR-AES256.Encrypt) and F.5.6 (CTR-AES256.Decrypt).
const Bytes kNistKey = FromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
const Bytes kNistCounter = FromHex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
const Bytes kNistPlain = FromHex(
    "6bc1bee22e409f96e93d7e117393172a"
    "ae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52ef"
    "f69f2445df4f9b17ad2b417be66c3710");
const Bytes kNistCipher = FromHex(
    "601ec313775789a5b7a7f504bbf3d228"
    "f443e3ca4d62b59aca84e990cacaf5c5"
    "2b0930daa23de94ce87017ba2d84988d"
    "dfc9c58db67aada613c2dd08457941a6");

// Fixed-extent spans over the first 32 and 16 bytes; the vector must be at least that long.
std::span<const uint8_t, 32> Key(const Bytes& bytes) { return std::span<const uint8_t, 32>(bytes.data(), 32); }
std::span<const uint8_t, 16> Iv(const Bytes& bytes) { return std::span<const uint8_t, 16>(bytes.data(), 16); }

TEST(TokenCipherTest, NistCtrAes256Vectors) {
  // CTR mode XORs the data with a keystream, so one call both encrypts and decrypts: the cipher
  // text goes back to the plain text under the same key and counter.
  EXPECT_EQ(rurAesCtr256(Key(kNistKey), Iv(kNistCounter), kNistPlain), kNistCipher);
  EXPECT_EQ(rurAesCtr256(Key(kNistKey), Iv(kNistCounter), kNistCipher), kNistPlain);

  // The same vectors through the token interface, with key and plain text as
  // 8-bit text and the IV as Base64.
  std::string ivText = Base64Encode(kNistCounter);
  std::optional<std::string> encrypted = EncryptToken(ivText, AsText(kNistPlain), AsText(kNistKey));
  ASSERT_TRUE(encrypted);
  // The token comes back as Base64 of the cipher bytes, so it must equal the Base64 of the
  // published cipher text.
  EXPECT_EQ(*encrypted, Base64Encode(kNistCipher));
  std::optional<Bytes> decrypted = DecryptToken(ivText, Base64Encode(kNistCipher), AsText(kNistKey));
  ASSERT_TRUE(decrypted);
  EXPECT_EQ(*decrypted, kNistPlain);
}

// Reference implementation: CTR is a stream mode, so EncryptUpdate writes every input byte and no
// final call is made; the EXPECTs inside record failures in the calling test.
Bytes OpenSslCtr(const Bytes& key, const Bytes& iv, const Bytes& data) {
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  Bytes out(data.size());
  int written = 0;
  EXPECT_EQ(EVP_EncryptInit_ex(context, EVP_aes_256_ctr(), nullptr, key.data(), iv.data()), 1);
  EXPECT_EQ(EVP_EncryptUpdate(context, out.data(), &written, data.data(), static_cast<int>(data.size())), 1);
  EVP_CIPHER_CTX_free(context);
  EXPECT_EQ(static_cast<size_t>(written), data.size());
  return out;
}

TEST(TokenCipherTest, CounterCarriesLikeOpenSsl) {
  // 87 bytes are five full blocks and a partial one of 7, so the counter advances five times and
  // the last keystream block is used only in part.
  Bytes data(16 * 5 + 7);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  for (const char* counter : {
           "0011223344556677fffffffffffffffe",  // carries from the low 64 bits into the high
           "fffffffffffffffffffffffffffffffe",  // wraps the whole block
           "00000000000000000000000000000000",
       }) {
    SCOPED_TRACE(counter);
    Bytes iv = FromHex(counter);
    // Each counter is checked against OpenSSL, which counts over the whole 16-byte block as one
    // big-endian number; the zero counter is the case with no carry.
    EXPECT_EQ(rurAesCtr256(Key(kNistKey), Iv(iv), data), OpenSslCtr(kNistKey, iv, data));
  }
}

constexpr char kKey[] = "0123456789abcdefghijklmnopqrstuv";  // 32 characters
constexpr char kIvText[] = "AAECAwQFBgcICQoLDA0ODw==";         // bytes 00..0F

TEST(TokenCipherTest, RoundTripWithGivenAndDefaultKey) {
  std::optional<std::string> token = EncryptToken(kIvText, "key:secret", kKey);
  ASSERT_TRUE(token);
  // 10 bytes make four Base64 groups of 4, the last one padded, hence 16 characters.
  EXPECT_EQ(token->size(), 16u);  // 10 bytes, no padding of the cipher
  std::optional<Bytes> plain = DecryptToken(kIvText, *token, kKey);
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, BytesOf("key:secret"));

  // An empty key text selects the default key.
  ASSERT_EQ(setenv("VNT_TOKEN_KEY", kKey, 1), 0);
  std::optional<std::string> byDefault = EncryptToken(kIvText, "key:secret", "");
  ASSERT_TRUE(byDefault);
  EXPECT_EQ(*byDefault, *token);
  plain = DecryptToken(kIvText, *token, "");
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, BytesOf("key:secret"));

  // No default key is built in.
  ASSERT_EQ(unsetenv("VNT_TOKEN_KEY"), 0);
  // After unsetting, an empty key text has nothing to fall back on, so both directions fail.
  EXPECT_FALSE(EncryptToken(kIvText, "key:secret", ""));
  EXPECT_FALSE(DecryptToken(kIvText, *token, ""));
}

TEST(TokenCipherTest, KeyAndIvChecks) {
  const struct {
    const char* name;
    std::string ivText;
    std::string key;
    bool usable;
  } cases[] = {
      {"24 characters with padding", kIvText, kKey, true},
      {"leading quotation mark", std::string("\"") + kIvText, kKey, true},
      {"IV longer than 16 bytes", "AAECAwQFBgcICQoLDA0ODxAR", kKey, true},
      {"22 characters without padding", "AAECAwQFBgcICQoLDA0ODw", kKey, false},
      {"IV of 12 bytes", "AAECAwQFBgcICQoL", kKey, false},
      {"empty IV", "", kKey, false},
      {"key of 31 characters", kIvText, std::string(kKey, 31), false},
      {"key longer than 32 uses the first 32", kIvText, std::string(kKey) + "xyz", true},
  };
  // Every usable case must produce this same token, showing that a leading quote is ignored and
  // only the first 16 IV bytes and the first 32 key characters count.
  std::optional<std::string> reference = EncryptToken(kIvText, "abc", kKey);
  ASSERT_TRUE(reference);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::string> token = EncryptToken(c.ivText, "abc", c.key);
    EXPECT_EQ(token.has_value(), c.usable);
    // Decryption uses the reference token in every case, so an unusable IV or key must fail
    // decryption as well as encryption.
    EXPECT_EQ(DecryptToken(c.ivText, *reference, c.key).has_value(), c.usable);
    if (token) {
      EXPECT_EQ(*token, *reference);
    }
  }
}

TEST(TokenCipherTest, DecryptSkipsStrayCharactersAndKeepsShortTail) {
  // 8 bytes are two full groups of 3 plus 2 left over, giving 3 more characters and one '=', 12 in
  // all.
  std::optional<std::string> token = EncryptToken(kIvText, "key:abcd", kKey);  // 8 bytes: "xxxxxxxxxxw="
  ASSERT_TRUE(token);
  ASSERT_EQ(token->back(), '=');
  // The noise adds quotes, blanks and two 8-bit bytes around and inside the token; all of them
  // must be skipped.
  std::string noisy = "\" " + token->substr(0, 4) + " \xC3\xA9" + token->substr(4) + "\"";
  std::optional<Bytes> plain = DecryptToken(kIvText, noisy, kKey);
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, BytesOf("key:abcd"));

  // Without padding, 3 trailing characters still give 2 bytes.
  plain = DecryptToken(kIvText, token->substr(0, token->size() - 1), kKey);
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, BytesOf("key:abcd"));

  // An empty token decrypts to empty bytes, a success rather than a failure.
  plain = DecryptToken(kIvText, "", kKey);
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->empty());
}

TEST(Base64Test, EncodeAndDecodeTable) {
  EXPECT_EQ(Base64Encode(BytesOf("A")), "QQ==");
  EXPECT_EQ(Base64Encode(BytesOf("AB")), "QUI=");
  EXPECT_EQ(Base64Encode(BytesOf("ABC")), "QUJD");
  EXPECT_EQ(Base64Encode({}), "");
  // The three bytes split into the 6-bit values 62, 63, 62, 63, the last two characters of the
  // alphabet.
  EXPECT_EQ(Base64Encode(Bytes{0xFB, 0xFF, 0xBF}), "+/+/");

  const struct {
    const char* text;
    std::optional<Bytes> bytes;
  } cases[] = {
      {"QQ==", Bytes{'A'}},
      {"QQ=", std::nullopt},  // 3 counted characters
      {"QUI=", BytesOf("AB")},
      {"QUJD", BytesOf("ABC")},
      {"QUJDRA==", BytesOf("ABCD")},
      {"", Bytes{}},
      {"QUJ", std::nullopt},
      {" Q\r\nU\xC3\xA9JD\"", BytesOf("ABC")},  // blanks, line breaks, 8-bit bytes and quotes skipped
      {"+/+/", Bytes{0xFB, 0xFF, 0xBF}},
  };
  // Padding is checked against counted characters: "QQ=" has 3 and fails, while skipped blanks,
  // quotes and 8-bit bytes are not counted.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Base64Decode(c.text), c.bytes);
  }
}

TEST(RandomStringTest, AlphabetLengthAndDistinctDraws) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string first = rurRandomString(256);
  std::string second = rurRandomString(256);
  EXPECT_EQ(first.size(), 256u);
  // Two 256-character draws from 64 characters are equal only with negligible chance.
  EXPECT_NE(first, second);
  EXPECT_EQ(rurRandomString(0), "");

  // A long draw uses only the alphabet and, by a wide margin, all of it.
  std::string many = rurRandomString(8192);
  ASSERT_EQ(many.size(), 8192u);
  std::set<char> seen(many.begin(), many.end());
  EXPECT_EQ(seen, std::set<char>(alphabet.begin(), alphabet.end()));
}

TEST(HexDumpTest, GoldenStrings) {
  const uint8_t bytes[] = {0x0A, 0xFF, 0x00};
  // A null pointer gives "NULL" whatever the length, a zero length gives "EMPTY", and otherwise
  // each byte is written as \x with two lowercase hex digits.
  EXPECT_EQ(HexDump(nullptr, 5), "NULL");
  EXPECT_EQ(HexDump(bytes, 0), "EMPTY");
  EXPECT_EQ(HexDump(bytes, 2), "\\x0a\\xff");
  EXPECT_EQ(HexDump(bytes, 3), "\\x0a\\xff\\x00");
}

}  // namespace
