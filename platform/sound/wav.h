// WAV images: the RIFF "WAVE" form with PCM samples of 8, 16, 24 or 32 bits
// or IEEE floats of 32 or 64 bits (also in the extensible format form).
// Every chunk is read within the image's bounds; a data chunk that claims
// more than the image holds is cut to what is there, in whole frames.
#pragma once

#include <cstdint>
#include <span>

namespace win {

struct WavFormat {
  bool isFloat = false;
  uint16_t channels = 0;
  uint32_t sampleRate = 0;
  uint16_t bitsPerSample = 0;
  uint16_t blockAlign = 0;  // bytes per frame
};

struct WavSound {
  WavFormat format;
  std::span<const uint8_t> samples;  // whole frames, inside the image
};

// False for anything but a well-formed WAV image of a supported format.
bool ParseWav(std::span<const uint8_t> image, WavSound* sound);

}  // namespace win
