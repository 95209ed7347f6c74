/*
 * Checks win::ParseWav against RIFF/WAVE images built in memory. Each test builds an image, wraps
 * its bytes in a span, and then expects one of two results: a WavSound whose format fields and
 * sample span match the image, or a refusal. The sample span is checked to point into the input
 * buffer itself, so an image must outlive the sound parsed from it.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/sound/wav.h"
#include "wav_builder.h"

namespace {

// Views the string's bytes without copying, so the span is only valid while the string lives; each
// test therefore keeps its image in a named local.
std::span<const uint8_t> Bytes(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

TEST(Wav, ReadsEverySupportedFormat) {
  struct Case {
    uint16_t bits, channels, tag;
    bool isFloat;
  };
  // Integer PCM (tag 1) at 8, 16, 24 and 32 bits, and float (tag 3) at 32 and 64 bits. For {24,
  // 2}, blockAlign is 2*24/8 = 6, so 10 frames give 60 sample bytes.
  const Case cases[] = {{8, 1, 1, false}, {16, 2, 1, false}, {24, 2, 1, false}, {32, 1, 1, false},
                        {32, 2, 3, true}, {64, 1, 3, true}};
  for (const Case& c : cases) {
    std::string wav = MakeWav(10, c.bits, c.channels, 22050, c.tag);
    win::WavSound sound;
    ASSERT_TRUE(win::ParseWav(Bytes(wav), &sound)) << c.bits;
    EXPECT_EQ(sound.format.isFloat, c.isFloat);
    EXPECT_EQ(sound.format.channels, c.channels);
    EXPECT_EQ(sound.format.sampleRate, 22050u);
    EXPECT_EQ(sound.format.blockAlign, c.channels * c.bits / 8);
    EXPECT_EQ(sound.samples.size(), 10u * sound.format.blockAlign);
    // MakeWav's header is 12 RIFF bytes, 8 + 16 for the fmt chunk and 8 for the data chunk header,
    // 44 in all, so the samples must start at that offset of the input.
    EXPECT_EQ(sound.samples.data(), Bytes(wav).data() + 44);
  }
}

TEST(Wav, ReadsTheExtensibleFormAndSkipsOtherChunks) {
  auto le = [](uint32_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>(v >> (8 * i));
    return s;
  };
  // A 40-byte extensible fmt chunk: tag 0xFFFE, 2 channels, 44100 Hz, 4-byte blocks, 16 bits, then
  // a 22-byte extension of 16 valid bits, channel mask 3 and a sub-format starting with 1.
  std::string fmt = le(0xFFFE, 2) + le(2, 2) + le(44100, 4) + le(44100 * 4, 4) + le(4, 2) + le(16, 2) + le(22, 2) +
                    le(16, 2) + le(3, 4) + le(1, 2) + std::string(14, '\x01');
  // A LIST chunk of odd size 3 comes first, and the zero byte after "abc" is its pad to an even
  // length, so the parser must skip size plus pad to land on "fmt ".
  std::string body = "WAVE" + std::string("LIST") + le(3, 4) + "abc" + '\0' + "fmt " + le(40, 4) + fmt + "data" +
                     le(8, 4) + std::string(8, 'x');
  std::string wav = "RIFF" + le(uint32_t(body.size()), 4) + body;
  win::WavSound sound;
  ASSERT_TRUE(win::ParseWav(Bytes(wav), &sound));
  EXPECT_EQ(sound.format.channels, 2);
  EXPECT_EQ(sound.samples.size(), 8u);
}

TEST(Wav, RefusesMalformedImagesWithinBounds) {
  std::string good = MakeWav(4);
  std::string noData = good.substr(0, 36);
  std::string fmtTooShort = good;
  // Offset 16 is the fmt chunk's size field, and 12 is less than the 16 bytes the PCM form needs.
  fmtTooShort[16] = 12;
  std::string fmtPastEnd = good.substr(0, 40);
  // The image stops at 40 bytes while fmt claims 100, so the chunk would run past the end.
  fmtPastEnd[16] = 100;
  std::string badBits = MakeWav(4, 12);
  std::string badTag = MakeWav(4, 16, 1, 8000, 2);
  std::string noChannels = MakeWav(4, 16, 0);
  std::string misaligned = good;
  misaligned[32] = 3;  // block align
  // Keeps the RIFF header and "WAVE" but puts the data chunk (from offset 36) before the fmt chunk
  // (offsets 12 to 35).
  std::string dataFirst = "RIFF" + good.substr(4, 8) + good.substr(36) + good.substr(12, 24);
  std::string notRiff = "RIFX" + good.substr(4);
  for (const std::string* bad : {&noData, &fmtTooShort, &fmtPastEnd, &badBits, &badTag, &noChannels, &misaligned,
                                 &dataFirst, &notRiff}) {
    win::WavSound sound;
    EXPECT_FALSE(win::ParseWav(Bytes(*bad), &sound)) << (bad - &good);
  }
  // Every prefix shorter than the 44-byte header is refused, including those that end inside the
  // data chunk's header.
  for (size_t cut = 0; cut < 44; ++cut) {
    win::WavSound sound;
    EXPECT_FALSE(win::ParseWav(Bytes(good.substr(0, cut)), &sound)) << cut;
  }
}

TEST(Wav, CutsADataChunkThatClaimsMoreThanThereIsToWholeFrames) {
  std::string wav = MakeWav(100, 16, 2);
  // 100 stereo 16-bit frames are 400 bytes. Dropping 3 leaves 397 = 99*4 + 1 while the size field
  // still says 400, so only 396 bytes are kept.
  wav.resize(wav.size() - 3);  // 99 whole frames and 1 byte
  win::WavSound sound;
  ASSERT_TRUE(win::ParseWav(Bytes(wav), &sound));
  EXPECT_EQ(sound.samples.size(), 99u * 4);
}

}  // namespace
