/*
 * Implements the token cipher and its text encodings. PrepareKeys turns the key text (or the
 * default key when that text is empty) and the Base64 IV text into a TokenKeys holder,
 * rurAesCtr256 runs AES counter mode through Crypto++, and EncryptToken and DecryptToken wrap both
 * with Base64 on the outside. IVs go through the strict Base64Decode, while cipher text goes
 * through the lenient decoder. Temporary copies of keys, IVs and plain text are wiped with
 * explicit_bzero, and TokenKeys wipes itself in its destructor, so every return path clears it.
 */
#include "token.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <exception>

#include <cryptopp/aes.h>
#include <cryptopp/modes.h>

#include "platform/codepage.h"
#include "util/log.h"

namespace {

constexpr size_t kKeySize = 32;
constexpr size_t kIvSize = 16;

// Key and IV of one token operation, wiped when it ends.
struct TokenKeys {
  std::array<uint8_t, kKeySize> key{};
  std::array<uint8_t, kIvSize> iv{};
  ~TokenKeys() {
    explicit_bzero(key.data(), key.size());
    explicit_bzero(iv.data(), iv.size());
  }
};

bool PrepareKeys(std::string_view ivText, std::string_view keyText, TokenKeys* keys) {
  // Only the first 32 bytes of the 8-bit key form are used, so a 40-character key text is cut to
  // its first 32.
  std::string key = win::Utf8ToAnsi(keyText.empty() ? rurDefaultTokenKey() : std::string(keyText));
  bool keyUsable = key.size() >= kKeySize;
  if (keyUsable) std::memcpy(keys->key.data(), key.data(), kKeySize);
  explicit_bzero(key.data(), key.size());
  if (!keyUsable) return false;  // a missing default key is reported once, at start

  std::optional<std::vector<uint8_t>> iv = Base64Decode(ivText);
  // Decoded IVs shorter than 16 bytes are refused; longer ones use only their first 16 bytes.
  if (!iv || iv->size() < kIvSize) return false;
  std::memcpy(keys->iv.data(), iv->data(), kIvSize);
  explicit_bzero(iv->data(), iv->size());
  return true;
}

std::span<const uint8_t> BytesOf(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The value of a Base64 alphabet character, -1 for any other.
int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Base64 read the lenient way clients' tokens have always been read: every
// character outside the alphabet (padding included) is skipped, and each
// whole byte of the bits read is kept, so a short tail of 2 or 3 characters
// gives 1 or 2 bytes.
std::vector<uint8_t> Base64DecodeLenient(std::string_view text) {
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() / 4 * 3 + 2);
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    const int value = Base64Value(c);
    if (value < 0) continue;
    // Bits above the unread `count` were already emitted, so losing them off the top of the 32
    // bits is harmless. Example: "TWE" (19, 22, 4) emits 77 after 12 bits and 97 after 18 bits,
    // leaving 2 bits unused, which gives 2 bytes.
    bits = (bits << 6) | static_cast<uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes.push_back(static_cast<uint8_t>(bits >> count));
    }
  }
  return bytes;
}

}  // namespace

std::vector<uint8_t> rurAesCtr256(std::span<const uint8_t, 32> key, std::span<const uint8_t, 16> iv,
                                  std::span<const uint8_t> data) {
  CryptoPP::CTR_Mode<CryptoPP::AES>::Encryption cipher;
  cipher.SetKeyWithIV(key.data(), key.size(), iv.data(), iv.size());
  std::vector<uint8_t> out(data.size());
  // Empty input gives empty output without touching the cipher.
  if (!data.empty()) cipher.ProcessData(out.data(), data.data(), data.size());
  return out;
}

std::optional<std::string> EncryptToken(std::string_view ivText, std::string_view plainText,
                                        std::string_view keyText) {
  TokenKeys keys;
  if (!PrepareKeys(ivText, keyText, &keys)) return std::nullopt;
  std::string plain = win::Utf8ToAnsi(plainText);
  try {
    std::vector<uint8_t> cipherBytes = rurAesCtr256(keys.key, keys.iv, BytesOf(plain));
    explicit_bzero(plain.data(), plain.size());
    return Base64Encode(cipherBytes);
  } catch (const std::exception&) {
    explicit_bzero(plain.data(), plain.size());
    VNT_LOG_WARNING("Token encryption failed");
    return std::nullopt;
  }
}

std::optional<std::vector<uint8_t>> DecryptToken(std::string_view ivText, std::string_view cipherText,
                                                 std::string_view keyText) {
  TokenKeys keys;
  if (!PrepareKeys(ivText, keyText, &keys)) return std::nullopt;
  try {
    // The lenient decoder never fails, so only an exception from Crypto++ leads to none here.
    std::vector<uint8_t> cipherBytes = Base64DecodeLenient(cipherText);
    std::vector<uint8_t> plain = rurAesCtr256(keys.key, keys.iv, cipherBytes);
    explicit_bzero(cipherBytes.data(), cipherBytes.size());
    return plain;
  } catch (const std::exception&) {
    VNT_LOG_WARNING("Token decryption failed");
    return std::nullopt;
  }
}

std::string Base64Encode(std::span<const uint8_t> bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  // Every started group of 3 bytes takes 4 characters, e.g. 4 bytes give 8.
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    size_t left = bytes.size() - i;
    uint32_t group = uint32_t{bytes[i]} << 16;
    if (left > 1) group |= uint32_t{bytes[i + 1]} << 8;
    if (left > 2) group |= bytes[i + 2];
    text += kAlphabet[(group >> 18) & 63];
    text += kAlphabet[(group >> 12) & 63];
    // With one byte left the group ends "=="; with two left it ends with a single "=".
    text += left > 1 ? kAlphabet[(group >> 6) & 63] : '=';
    text += left > 2 ? kAlphabet[group & 63] : '=';
  }
  return text;
}

std::optional<std::vector<uint8_t>> Base64Decode(std::string_view text) {
  constexpr uint8_t kPad = 64;
  std::vector<uint8_t> sextets;
  sextets.reserve(text.size());
  for (char c : text) {
    if (const int value = Base64Value(c); value >= 0) {
      sextets.push_back(static_cast<uint8_t>(value));
    } else if (c == '=') {
      // "=" is stored as 64, a value outside 0..63, so it counts toward the multiple of 4 but can
      // be told apart from data.
      sextets.push_back(kPad);
    }
  }
  if (sextets.size() % 4 != 0) return std::nullopt;

  std::vector<uint8_t> bytes;
  bytes.reserve(sextets.size() / 4 * 3);
  for (size_t i = 0; i < sextets.size(); i += 4) {
    uint32_t group = 0;
    for (size_t j = 0; j < 4; ++j) group = (group << 6) | (sextets[i + j] == kPad ? 0 : sextets[i + j]);
    bytes.push_back(static_cast<uint8_t>(group >> 16));
    bytes.push_back(static_cast<uint8_t>(group >> 8));
    bytes.push_back(static_cast<uint8_t>(group));
  }
  // Only the last group's padding shortens the result.
  if (!sextets.empty()) {
    // A non-empty list holds at least 4 sextets, so both indexes are valid; "TQ==" gives 1 byte
    // and "TWE=" gives 2.
    if (sextets[sextets.size() - 2] == kPad) bytes.resize(bytes.size() - 2);
    else if (sextets.back() == kPad) bytes.resize(bytes.size() - 1);
  }
  return bytes;
}

std::string rurRandomString(size_t n) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  static_assert(sizeof(kAlphabet) - 1 == 64, "six random bits pick one character without bias");
  if (n == 0) return std::string();
  std::vector<uint8_t> random(n);
  size_t filled = 0;
  while (filled < n) {
    // getrandom may fill fewer bytes than asked, so the loop continues from `filled`; EINTR is
    // retried.
    ssize_t got = getrandom(random.data() + filled, n - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      VNT_LOG_ERROR("The system's random generator failed (errno %d)", errno);
      return std::string();
    }
    filled += static_cast<size_t>(got);
  }
  std::string text(n, '\0');
  // 256 is a multiple of 64, so masking 6 bits gives each of the 64 characters the same chance.
  for (size_t i = 0; i < n; ++i) text[i] = kAlphabet[random[i] & 63];
  explicit_bzero(random.data(), random.size());
  return text;
}

std::string HexDump(const void* bytes, size_t count) {
  if (bytes == nullptr) return "NULL";
  if (count == 0) return "EMPTY";
  static constexpr char kDigits[] = "0123456789abcdef";
  const auto* data = static_cast<const uint8_t*>(bytes);
  std::string text;
  // Each byte takes 4 characters, e.g. 0xab becomes "\xab".
  text.reserve(count * 4);
  for (size_t i = 0; i < count; ++i) {
    text += "\\x";
    text += kDigits[data[i] >> 4];
    text += kDigits[data[i] & 15];
  }
  return text;
}
