/*
 * ParseWav walks the chunks of a RIFF WAVE image, hands each "fmt " chunk to ReadFormat for
 * checking, and stops at the first "data" chunk. That chunk's samples become a span into the image
 * itself, trimmed to whole frames. No bytes are copied, so the image must outlive the WavSound
 * that points into it.
 */
#include "platform/sound/wav.h"

#include <cstring>

namespace win {

namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;
constexpr uint16_t kMaxChannels = 32;
constexpr uint32_t kMaxSampleRate = 768000;

uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

bool ReadFormat(std::span<const uint8_t> chunk, WavFormat* format) {
  if (chunk.size() < 16) return false;
  const uint8_t* p = chunk.data();
  uint16_t tag = U16(p);
  format->channels = U16(p + 2);
  format->sampleRate = U32(p + 4);
  format->blockAlign = U16(p + 12);
  format->bitsPerSample = U16(p + 14);
  if (tag == kFormatExtensible) {
    // cbSize, valid bits, channel mask, then the sub-format GUID whose first
    // two bytes are the format tag.
    if (chunk.size() < 40 || U16(p + 16) < 22) return false;
    tag = U16(p + 24);
  }
  if (tag == kFormatPcm) {
    format->isFloat = false;
    uint16_t bits = format->bitsPerSample;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  } else if (tag == kFormatFloat) {
    format->isFloat = true;
    if (format->bitsPerSample != 32 && format->bitsPerSample != 64) return false;
  } else {
    return false;
  }
  if (format->channels == 0 || format->channels > kMaxChannels) return false;
  if (format->sampleRate == 0 || format->sampleRate > kMaxSampleRate) return false;
  // Frames must be packed exactly, e.g. 2 channels of 16 bits give 4 bytes. Since channels is at
  // least 1 and bits at least 8, blockAlign is never zero, which the frame arithmetic elsewhere
  // relies on.
  return format->blockAlign == format->channels * (format->bitsPerSample / 8);
}

}  // namespace

bool ParseWav(std::span<const uint8_t> image, WavSound* sound) {
  if (image.size() < 12 || std::memcmp(image.data(), "RIFF", 4) != 0 || std::memcmp(image.data() + 8, "WAVE", 4) != 0)
    return false;
  // The RIFF size may claim more or less than there is; the chunks decide.
  size_t at = 12;
  bool haveFormat = false;
  WavFormat format;
  // at never passes image.size() (checked at the end of each pass), so the subtraction cannot
  // wrap.
  while (image.size() - at >= 8) {
    const uint8_t* header = image.data() + at;
    uint32_t size = U32(header + 4);
    at += 8;
    size_t available = image.size() - at;
    if (std::memcmp(header, "fmt ", 4) == 0) {
      // A format chunk must lie wholly inside the image.
      if (size > available || !ReadFormat(image.subspan(at, size), &format)) return false;
      haveFormat = true;
    } else if (std::memcmp(header, "data", 4) == 0) {
      if (!haveFormat) return false;
      // A data size larger than what remains is cut to the rest and then to whole frames: 1000
      // claimed, 998 left and blockAlign 4 give 996.
      size_t bytes = size < available ? size : available;
      bytes -= bytes % format.blockAlign;
      sound->format = format;
      sound->samples = image.subspan(at, bytes);
      return true;
    }
    if (size > available) return false;
    // An odd size skips one pad byte; a pad past the image's end fails the check below.
    at += size + (size & 1);  // chunks are padded to even sizes
    if (at > image.size()) return false;
  }
  return false;
}

}  // namespace win
