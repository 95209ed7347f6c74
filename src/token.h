// The token cipher of the client authentication and the encodings around it.
//
// Tokens are AES-256 in counter mode (NIST SP 800-38A): the IV is the initial
// counter block, incremented as one 128-bit big-endian number per block, no
// padding. Keys and IVs travel as text: the key is the first 32 bytes of the
// key text's 8-bit form, the IV the first 16 bytes of the Base64-decoded IV
// text. Never log a key, IV, token or session value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The default token key ("TokenKey", 32 printable characters shared with the
// browser-side client); empty when it is not configured.
std::string rurDefaultTokenKey();

// Encrypts the 8-bit form of the plain text and returns the cipher bytes as
// Base64. An empty key text selects the default token key. None when the key
// has fewer than 32 bytes or the IV text does not decode to 16 bytes or more.
std::optional<std::string> EncryptToken(std::string_view ivText, std::string_view plainText,
                                        std::string_view keyText);

// Decrypts Base64 cipher text (characters outside the Base64 alphabet are
// skipped, a trailing 2 or 3 characters give 1 or 2 bytes). Key and IV as for
// EncryptToken; none when they are unusable. The plain bytes may be empty.
std::optional<std::vector<uint8_t>> DecryptToken(std::string_view ivText, std::string_view cipherText,
                                                 std::string_view keyText);

// AES-256 in counter mode; the same call encrypts and decrypts.
std::vector<uint8_t> rurAesCtr256(std::span<const uint8_t, 32> key, std::span<const uint8_t, 16> iv,
                                  std::span<const uint8_t> data);

// RFC 4648 Base64 with padding and no line breaks.
std::string Base64Encode(std::span<const uint8_t> bytes);
// Strict about the count: characters other than the alphabet and "=" are
// skipped, and the rest must be a multiple of 4 long, else none.
std::optional<std::vector<uint8_t>> Base64Decode(std::string_view text);

// n characters drawn uniformly from letters, digits, "-" and "_" with the
// operating system's secure generator; empty if that generator fails.
std::string rurRandomString(size_t n);

// Debug-log form of binary data: "NULL" for no bytes, "EMPTY" for count 0,
// else "\xhh" per byte in lower-case hex.
std::string HexDump(const void* bytes, size_t count);
