// PLAY SOUND through the service, with the samples going to a file sink.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "../registry/registry_fixture.h"
#include "../support/service_request.h"
#include "platform/sound/mmsystem.h"
#include "protocol/protocol-media.h"
#include "shell/temp_dir.h"
#include "wav_builder.h"

namespace {

using MediaRequest = HandlerRequest<rurMediaHandler>;

// Runs PLAY SOUND requests through the media handler with samples written to a file sink named by
// VNT_SOUND_OUTPUT, then compares the sink with the samples of the WAV files written for the test.
// The fixture builds on FreshRegistry, whose folder holds the files and whose registry holds the
// event aliases set by SetAlias. The sink grows with each sound played, so checks compare it with
// the concatenated samples of everything played so far. Further tests cover NOSTOP, default and
// alias sounds, files that must not be read, missing parameters and a system with no sound device.
constexpr const char* kPlayed = "{\"response\": true, \"status\": 1}";
constexpr const char* kNotPlayed = "{\"response\": true, \"status\": 0}";

class Sounds : public FreshRegistry {
 protected:
  void SetUp() override {
    FreshRegistry::SetUp();
    _sink = _dir + "/sink.raw";
    _output = std::make_unique<shelltest::ScopedEnv>("VNT_SOUND_OUTPUT", "file:" + _sink);
  }
  void TearDown() override {
    // Any sound still playing is stopped before the output variable and the registry are restored,
    // so it cannot go on writing into the next test's setup.
    win::sndPlaySound(nullptr, 0);
    _output.reset();
    FreshRegistry::TearDown();
  }
  std::string Wav(const std::string& name, uint32_t frames) {
    std::string path = _dir + "/" + name;
    // The exact bytes written are kept by path, so Samples can give the samples expected for that
    // file.
    _wavs[path] = MakeWav(frames);
    shelltest::WriteFile(path, _wavs[path]);
    return path;
  }
  std::string Samples(const std::string& path) { return WavSamples(_wavs[path]); }
  std::string Sink() { return shelltest::ReadFile(_sink); }
  static std::string Play(const std::string& name, uint32_t flags) {
    return MediaRequest(kMediaPlaySound).S(name).U32(flags).Text();
  }
  static void SetAlias(const std::string& alias, const std::string& file) {
    // An alias is looked up under this key; the empty value name sets the key's default value.
    std::string key = "AppEvents\\Schemes\\Apps\\.Default\\" + alias + "\\.Current";
    win::HKEY handle = 0;
    ASSERT_EQ(win::RegCreateKeyExA(win::HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, win::KEY_ALL_ACCESS, nullptr,
                                   &handle, nullptr),
              0);
    ASSERT_EQ(win::RegSetValueExA(handle, "", 0, win::REG_SZ, reinterpret_cast<const win::BYTE*>(file.c_str()),
                                  static_cast<win::DWORD>(file.size() + 1)),
              0);
    win::RegCloseKey(handle);
  }

  std::string _sink;
  std::unique_ptr<shelltest::ScopedEnv> _output;
  std::map<std::string, std::string> _wavs;
};

TEST_F(Sounds, AFilePlaysFromMemory) {
  std::string wav = Wav("a.wav", 400);
  EXPECT_EQ(Play(wav, win::SND_NODEFAULT), kPlayed);
  EXPECT_EQ(Sink(), Samples(wav));
  std::string windowsPath = "C:" + wav;
  for (char& c : windowsPath)
    if (c == '/') c = '\\';
  EXPECT_EQ(Play(windowsPath, win::SND_NODEFAULT), kPlayed);
  EXPECT_EQ(Sink(), Samples(wav) + Samples(wav));
  // The display prefix is removed in exactly this spelling only.
  EXPECT_EQ(Play("@[DISPLAY]:" + wav, win::SND_NODEFAULT), kPlayed);
  // Any other case of the prefix is kept as part of the name, which then names no file.
  EXPECT_EQ(Play("@[display]:" + wav, win::SND_NODEFAULT), kNotPlayed);
  // The client's SND_MEMORY bit is ignored (the name is no image); a loop
  // asked without SND_ASYNC plays once instead of blocking for ever.
  EXPECT_EQ(Play(wav, win::SND_MEMORY | win::SND_LOOP), kPlayed);
  // The fourth copy in the sink shows the looped sound ran exactly once.
  EXPECT_EQ(Sink(), Samples(wav) + Samples(wav) + Samples(wav) + Samples(wav));
}

TEST_F(Sounds, NoStopWhilePlayingAnswersZeroAndLeavesTheSoundAlone) {
  std::string first = Wav("first.wav", 4000);  // half a second
  std::string second = Wav("second.wav", 80);
  EXPECT_EQ(Play(first, win::SND_ASYNC), kPlayed);
  EXPECT_TRUE(win::IsSoundPlaying());
  // The first sound is still playing, so NOSTOP refuses the second and the sink holds only the
  // first.
  EXPECT_EQ(Play(second, win::SND_ASYNC | win::SND_NOSTOP), kNotPlayed);
  while (win::IsSoundPlaying()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(Sink(), Samples(first));
  // Without NOSTOP a new sound stops the playing one.
  EXPECT_EQ(Play(first, win::SND_ASYNC | win::SND_LOOP), kPlayed);
  // A synchronous play returns only after its sound ends, so nothing is playing afterwards; the
  // sink ends with the second sound's samples, whatever part of the looped first came before.
  EXPECT_EQ(Play(second, 0), kPlayed);
  EXPECT_FALSE(win::IsSoundPlaying());
  std::string sink = Sink();
  EXPECT_EQ(sink.substr(sink.size() - Samples(second).size()), Samples(second));
}

TEST_F(Sounds, NamesThatAreNoFile) {
  std::string fallback = Wav("default.wav", 80);
  std::string event = Wav("event.wav", 120);
  // Nothing configured: nothing plays.
  EXPECT_EQ(Play(_dir + "/missing.wav", 0), kNotPlayed);
  EXPECT_EQ(Play(_dir + "/missing.wav", win::SND_NODEFAULT), kNotPlayed);
  SetAlias(".Default", fallback);
  SetAlias("Ding", event);
  // With SND_NODEFAULT a missing file plays nothing even though a default sound is now configured.
  EXPECT_EQ(Play(_dir + "/missing.wav", win::SND_NODEFAULT), kNotPlayed);
  EXPECT_EQ(Sink(), "");
  EXPECT_EQ(Play(_dir + "/missing.wav", 0), kPlayed);
  EXPECT_EQ(Sink(), Samples(fallback));
  EXPECT_EQ(Play("Ding", win::SND_NODEFAULT), kPlayed);
  // A name that is no file but matches an alias plays the aliased file.
  EXPECT_EQ(Sink(), Samples(fallback) + Samples(event));
}

TEST_F(Sounds, OnlyBoundedRegularFilesAreRead) {
  // A default sound is configured so that any fallback to it would show in the sink.
  SetAlias(".Default", Wav("default.wav", 80));
  std::string fifo = _dir + "/fifo.wav";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string huge = _dir + "/huge.wav";
  shelltest::WriteFile(huge, MakeWav(10));
  // One byte past the limit, made without writing the data.
  ASSERT_EQ(truncate(huge.c_str(), off_t(win::kMaxSoundFileBytes) + 1), 0);
  std::string broken = _dir + "/broken.wav";
  shelltest::WriteFile(broken, MakeWav(10).substr(0, 30));
  // Each answers at once (a FIFO without a writer must not hold the worker).
  auto answer = std::async(std::launch::async, [&] {
    return Play(fifo, win::SND_NODEFAULT) + Play(huge, win::SND_NODEFAULT) + Play(broken, win::SND_NODEFAULT);
  });
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(answer.get(), std::string(kNotPlayed) + kNotPlayed + kNotPlayed);
  EXPECT_EQ(Sink(), "");
  // A malformed file is no sound: it plays nothing, not even the default.
  EXPECT_EQ(Play(broken, 0), kNotPlayed);
}

TEST_F(Sounds, MissingParametersAndOtherMethods) {
  EXPECT_EQ(MediaRequest(kMediaPlaySound).S("x").Text(), "{\"response\": false}");
  EXPECT_EQ(MediaRequest(kMediaCaptureDesktop).S("x.png").Text(), "{\"response\": false}");
  EXPECT_EQ(MediaRequest(kMediaCaptureImage).S("Firefox").S("x.png").Text(),
            "{\"response\": false}");
  // An unknown method or a request with no method gets no reply at all, while missing parameters
  // of a known method get response false.
  EXPECT_EQ(MediaRequest(4).S("x").U32(0).Text(), "<no reply>");
  EXPECT_EQ(MediaRequest().Text(), "<no reply>");
}

TEST(SoundDevice, NoDeviceMeansNotPlayed) {
  // ALSA with a configuration naming no card at all.
  shelltest::TempDir dir;
  shelltest::WriteFile(dir / "asound.conf", "pcm.!default { type hw card 99 }\n");
  shelltest::ScopedEnv config("ALSA_CONFIG_PATH", dir / "asound.conf");
  // An empty output variable sends playback to ALSA, whose configuration names only the absent
  // card 99.
  shelltest::ScopedEnv output("VNT_SOUND_OUTPUT", "");
  shelltest::WriteFile(dir / "a.wav", MakeWav(80));
  EXPECT_FALSE(PlaySoundFile(dir / "a.wav", 0));
}

}  // namespace
