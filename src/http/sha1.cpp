/*
 * Computes the SHA-1 digest of a byte string in one pass. Sha1 feeds each whole 64-byte block of
 * the input to ProcessBlock, then builds one or two padded final blocks from the leftover bytes
 * and the bit length. It then writes the five 32-bit state words out big-endian as the 20-byte
 * digest. ProcessBlock updates the shared state array in place, so blocks must go through it in
 * input order.
 */
#include "http/sha1.h"

#include <cstring>

namespace http {

namespace {

// n must lie in 1..31, since a shift by 32 is undefined; the calls here use 1, 5 and 30.
uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

void ProcessBlock(uint32_t h[5], const uint8_t* block) {
  uint32_t w[80];
  for (int t = 0; t < 16; ++t) {
    // The block's bytes are read big-endian: bytes 01 02 03 04 give the word 0x01020304.
    w[t] = (uint32_t{block[4 * t]} << 24) | (uint32_t{block[4 * t + 1]} << 16) | (uint32_t{block[4 * t + 2]} << 8) |
           uint32_t{block[4 * t + 3]};
  }
  // The other 64 schedule words each mix four earlier words and rotate the result left by one.
  for (int t = 16; t < 80; ++t) w[t] = Rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);

  uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
  // Four stages of 20 steps each, and each stage has its own mixing function and constant.
  for (int t = 0; t < 80; ++t) {
    uint32_t f, k;
    if (t < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999;
    } else if (t < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1;
    } else if (t < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6;
    }
    uint32_t temp = Rotl(a, 5) + f + e + k + w[t];
    e = d;
    d = c;
    c = Rotl(b, 30);
    b = a;
    a = temp;
  }
  // Adding the working values back into the state chains this block to all earlier ones.
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
  h[4] += e;
}

}  // namespace

Sha1Digest Sha1(std::string_view data) {
  uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  // Rounded down to a multiple of 64: a 130-byte input gives 128, which leaves 2 bytes for the
  // tail.
  size_t whole = data.size() / 64 * 64;
  for (size_t offset = 0; offset < whole; offset += 64) ProcessBlock(h, bytes + offset);

  // Padding: 0x80, zeros, then the message length in bits (big-endian), in
  // one or two final blocks.
  uint8_t tail[128] = {};
  size_t rest = data.size() - whole;
  if (rest > 0) std::memcpy(tail, bytes + whole, rest);
  // rest is at most 63, so the marker always fits in the tail; an empty input gives rest 0 and a
  // tail of marker, zeros and length.
  tail[rest] = 0x80;
  // The marker and the 8-byte length need rest + 9 bytes, which is more than one block when rest
  // is 56 to 63. Example: rest 2 gives 64, and rest 60 gives 128.
  size_t tailSize = rest < 56 ? 64 : 128;
  uint64_t bits = static_cast<uint64_t>(data.size()) * 8;
  // The bit count goes into the tail's last 8 bytes, with the high byte first.
  for (int i = 0; i < 8; ++i) tail[tailSize - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
  for (size_t offset = 0; offset < tailSize; offset += 64) ProcessBlock(h, tail + offset);

  Sha1Digest digest{};
  // Each state word is stored with its high byte first, h[0] at digest bytes 0 to 3.
  for (int i = 0; i < 5; ++i) {
    digest[4 * i] = static_cast<uint8_t>(h[i] >> 24);
    digest[4 * i + 1] = static_cast<uint8_t>(h[i] >> 16);
    digest[4 * i + 2] = static_cast<uint8_t>(h[i] >> 8);
    digest[4 * i + 3] = static_cast<uint8_t>(h[i]);
  }
  return digest;
}

}  // namespace http
