// WAV images for the sound tests.
#pragma once

#include <cstdint>
#include <string>

// A RIFF/WAVE image: a fmt chunk of the given form and a data chunk holding
// `frames` frames of a counting byte pattern (so written samples can be
// compared byte for byte).
inline std::string MakeWav(uint32_t frames, uint16_t bits = 16, uint16_t channels = 1, uint32_t rate = 8000,
                           uint16_t tag = 1) {
  auto le = [](uint32_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>(v >> (8 * i));
    return s;
  };
  uint16_t align = static_cast<uint16_t>(channels * bits / 8);
  std::string data;
  for (uint32_t i = 0; i < frames * align; ++i) data += static_cast<char>(i * 7 + 1);
  std::string fmt = le(tag, 2) + le(channels, 2) + le(rate, 4) + le(rate * align, 4) + le(align, 2) + le(bits, 2);
  std::string body = "WAVE" + std::string("fmt ") + le(uint32_t(fmt.size()), 4) + fmt + "data" +
                     le(uint32_t(data.size()), 4) + data;
  return "RIFF" + le(uint32_t(body.size()), 4) + body;
}

// The sample bytes of MakeWav's image.
inline std::string WavSamples(const std::string& wav) { return wav.substr(44); }
