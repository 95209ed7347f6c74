// The process-wide sound player: one playback at a time on its own thread,
// writing to ALSA or to the sink VNT_SOUND_OUTPUT names.
#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>

#include "platform/codepage.h"
#include "platform/lazylib.h"
#include "platform/registry/registry.h"
#include "platform/sound/mmsystem.h"
#include "platform/sound/wav.h"

namespace win {

namespace {

// Installed as ALSA's error handler so the library prints nothing.
void IgnoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

// ALSA, opened at the first sound played on the device.
#define VNT_ALSA_FUNCTIONS(X)                                                                             \
  X(snd_lib_error_set_handler) X(snd_pcm_open) X(snd_pcm_set_params) X(snd_pcm_close) X(snd_pcm_writei) \
  X(snd_pcm_recover) X(snd_pcm_drain) X(snd_pcm_drop)

struct AlsaApi {
  VNT_ALSA_FUNCTIONS(VNT_LAZY_MEMBER)
};

// Bound once, on the first call, through a function-local static. AlsaSink::Open treats a nullptr
// table as no device.
const AlsaApi* Alsa() {
  static const AlsaApi* const api = LoadLazyApi<AlsaApi>("libasound.so.2", [](void* library, AlsaApi& table) {
    bool bound = true;
    VNT_ALSA_FUNCTIONS(VNT_LAZY_BIND)
    // The library's own messages go to standard error; failures reach the
    // caller as results.
    if (bound) table.snd_lib_error_set_handler(IgnoreAlsaMessage);
    return bound;
  });
  return api;
}

// Where the samples go. Write blocks for about the chunk's playing time.
class SoundSink {
 public:
  virtual ~SoundSink() = default;
  virtual bool Write(const uint8_t* frames, size_t count) = 0;
  // At the end: let what was written play out (true) or drop it.
  virtual void Finish(bool drain) = 0;
};

class AlsaSink final : public SoundSink {
 public:
  static std::unique_ptr<SoundSink> Open(const WavFormat& f) {
    const AlsaApi* alsa = Alsa();
    if (alsa == nullptr) return nullptr;
    // Floats map by width. Integers map by bits, with 24 bits as packed 3-byte samples; 32-bit PCM
    // is the only width left for S32_LE.
    snd_pcm_format_t format = f.isFloat ? (f.bitsPerSample == 32 ? SND_PCM_FORMAT_FLOAT_LE : SND_PCM_FORMAT_FLOAT64_LE)
                              : f.bitsPerSample == 8  ? SND_PCM_FORMAT_U8
                              : f.bitsPerSample == 16 ? SND_PCM_FORMAT_S16_LE
                              : f.bitsPerSample == 24 ? SND_PCM_FORMAT_S24_3LE
                                                      : SND_PCM_FORMAT_S32_LE;
    snd_pcm_t* pcm = nullptr;
    if (alsa->snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0) return nullptr;
    // Interleaved frames, ALSA resampling allowed (1), and 200000 µs of latency.
    if (alsa->snd_pcm_set_params(pcm, format, SND_PCM_ACCESS_RW_INTERLEAVED, f.channels, f.sampleRate, 1, 200000) <
        0) {
      alsa->snd_pcm_close(pcm);
      return nullptr;
    }
    return std::unique_ptr<SoundSink>(new AlsaSink(*alsa, pcm, f.blockAlign));
  }
  ~AlsaSink() override { _alsa.snd_pcm_close(_pcm); }

  bool Write(const uint8_t* frames, size_t count) override {
    while (count) {
      snd_pcm_sframes_t n = _alsa.snd_pcm_writei(_pcm, frames, count);
      // snd_pcm_recover handles underruns and suspends, silently (1). An error it cannot recover
      // ends the write with false.
      if (n < 0) n = _alsa.snd_pcm_recover(_pcm, static_cast<int>(n), 1);
      if (n < 0) return false;
      // snd_pcm_writei counts frames, so the pointer moves by frames times bytes per frame.
      frames += size_t(n) * _frameBytes;
      count -= size_t(n);
    }
    return true;
  }
  // Drain waits until the written samples have played; drop discards them at once.
  void Finish(bool drain) override { drain ? _alsa.snd_pcm_drain(_pcm) : _alsa.snd_pcm_drop(_pcm); }

 private:
  AlsaSink(const AlsaApi& alsa, snd_pcm_t* pcm, size_t frameBytes) : _alsa(alsa), _pcm(pcm), _frameBytes(frameBytes) {}
  const AlsaApi& _alsa;
  snd_pcm_t* _pcm;
  size_t _frameBytes;
};

// Discards (fd -1) or appends the samples, taking the sound's real time.
class PacedSink final : public SoundSink {
 public:
  PacedSink(int fd, const WavFormat& f) : _fd(fd), _format(f), _start(std::chrono::steady_clock::now()) {}
  ~PacedSink() override {
    if (_fd >= 0) close(_fd);
  }
  bool Write(const uint8_t* frames, size_t count) override {
    size_t bytes = count * _format.blockAlign;
    while (_fd >= 0 && bytes) {
      ssize_t n = write(_fd, frames, bytes);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      frames += n;
      bytes -= size_t(n);
    }
    _frames += count;
    // The sink sleeps until the total time of all frames so far, measured from construction, so it
    // keeps real time without drift. 48000 frames at 48000 Hz end one second after start, even
    // when nothing is written.
    std::this_thread::sleep_until(_start + std::chrono::microseconds(_frames * 1000000 / _format.sampleRate));
    return true;
  }
  void Finish(bool) override {}

 private:
  int _fd;
  WavFormat _format;
  std::chrono::steady_clock::time_point _start;
  uint64_t _frames = 0;
};

std::unique_ptr<SoundSink> OpenSink(const WavFormat& format) {
  const char* output = std::getenv("VNT_SOUND_OUTPUT");
  std::string_view choice = output ? output : "";
  // "null" still paces, so a sound lasts its real time.
  if (choice == "null") return std::make_unique<PacedSink>(-1, format);
  if (choice.substr(0, 5) == "file:") {
    std::string path(choice.substr(5));
    // O_NOFOLLOW refuses a link at PATH, and a new file gets mode 0600. Any open failure leaves no
    // sink, so the sound fails.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return nullptr;
    return std::make_unique<PacedSink>(fd, format);
  }
  return AlsaSink::Open(format);
}

// The state of one sound, shared by the caller, the player and the playback thread. stop is set by
// StopLocked and read between chunks, while done with ended lets a synchronous caller wait. image
// keeps alive the bytes that sound.samples points into.
struct Playback {
  SoundImage image;
  WavSound sound;
  std::unique_ptr<SoundSink> sink;
  bool loop = false;
  std::atomic<bool> stop{false};
  std::mutex lock;
  std::condition_variable ended;
  bool done = false;
  std::thread thread;

  void Run() {
    const size_t frameBytes = sound.format.blockAlign;
    const size_t total = sound.samples.size() / frameBytes;
    // A twentieth of a second of frames per write, so a stop takes effect within about one chunk.
    // The value is never below 1 for rates under 20.
    const size_t chunk = std::max<size_t>(sound.format.sampleRate / 20, 1);  // about 50 ms
    bool failed = false;
    do {
      for (size_t at = 0; at < total && !stop && !failed; at += chunk)
        failed = !sink->Write(sound.samples.data() + at * frameBytes, std::min(chunk, total - at));
    } while (loop && !stop && !failed && total);
    // Only a sound that ran to its end is drained; a stopped or failed one is dropped.
    sink->Finish(!stop && !failed);
    // The device is closed on the thread before done is set, so a synchronous caller wakes with
    // the sink already gone.
    sink.reset();
    std::lock_guard<std::mutex> guard(lock);
    done = true;
    ended.notify_all();
  }
  bool Done() {
    std::lock_guard<std::mutex> guard(lock);
    return done;
  }
  void Wait() {
    std::unique_lock<std::mutex> guard(lock);
    ended.wait(guard, [this] { return done; });
  }
};

// The player's state; never destroyed (a playback thread may outlive exit).
struct Player {
  std::mutex lock;
  // The last playback started, possibly already ended. It is replaced only under lock.
  std::shared_ptr<Playback> current;

  // The lock order is the player's lock, then the playback's lock. Run takes only the latter.
  bool PlayingLocked() { return current && !current->Done(); }
  void StopLocked() {
    if (!current) return;
    current->stop = true;
    // The join happens under the player lock, so a new sound opens its sink only after the old
    // thread has finished and closed its own. Run never takes the player lock, so the join cannot
    // wait on it.
    if (current->thread.joinable()) current->thread.join();
    current.reset();
  }
};

Player& ThePlayer() {
  static Player* player = new Player;
  return *player;
}

// The file of a sound event alias, empty when the registry has none.
std::string AliasFile(const char* alias) {
  std::u16string key = u"AppEvents\\Schemes\\Apps\\.Default\\" + Utf8ToWide(alias) + u"\\.Current";
  HKEY handle = 0;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return {};
  char16_t value[1024] = {};
  // One char16_t is held back so the zero-filled buffer stays NUL-terminated. A query that does
  // not succeed counts as no alias.
  DWORD type = 0, size = sizeof(value) - sizeof(char16_t);
  LSTATUS status = RegQueryValueExW(handle, u"", nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
  RegCloseKey(handle);
  if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return {};
  return WideToUtf8(std::u16string_view(value, WideLength(value)));
}

// The image a name stands for: its alias's file, else (orFile) the file
// itself.
SoundImage ImageOfName(const char* name, bool orFile) {
  auto bytes = std::make_shared<std::vector<uint8_t>>();
  std::string file = AliasFile(name);
  // A name without an alias is read as a path only when orFile is set; ".Default" is looked up as
  // an alias alone.
  if (file.empty() && orFile) file = name;
  // No alias, no readable regular file, or a file over the cap all give nullptr.
  if (file.empty() || !ReadSoundFile(file, bytes.get())) return nullptr;
  return bytes;
}

}  // namespace

bool ReadSoundFile(const std::string& path, std::vector<uint8_t>* bytes) {
  // Non-blocking open: a FIFO without a writer must not hold the caller.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st;
  // The type and size are checked on the opened descriptor, so the file read is the file checked.
  // An oversize file is refused before anything is allocated.
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && size_t(st.st_size) <= kMaxSoundFileBytes;
  if (ok) {
    bytes->resize(size_t(st.st_size));
    size_t done = 0;
    while (done < bytes->size()) {
      ssize_t n = read(fd, bytes->data() + done, bytes->size() - done);
      if (n < 0 && errno == EINTR) continue;
      // A read error or early end stops the loop. The call still returns true, with the bytes read
      // so far.
      if (n <= 0) break;
      done += size_t(n);
    }
    bytes->resize(done);  // a file that shrank meanwhile
  }
  close(fd);
  return ok;
}

BOOL sndPlaySoundMemory(SoundImage image, UINT flags) {
  Player& player = ThePlayer();
  std::shared_ptr<Playback> playback;
  {
    std::lock_guard<std::mutex> guard(player.lock);
    // Only a sound still playing blocks a SND_NOSTOP call; one that has ended does not.
    if ((flags & SND_NOSTOP) && player.PlayingLocked()) return FALSE;
    // The old sound is stopped before the new image is checked, so a call that then fails still
    // silences it.
    player.StopLocked();
    if (!image) return FALSE;
    playback = std::make_shared<Playback>();
    if (!ParseWav(*image, &playback->sound)) return FALSE;
    playback->sink = OpenSink(playback->sound.format);
    if (!playback->sink) return FALSE;
    playback->image = std::move(image);
    playback->loop = (flags & SND_LOOP) && (flags & SND_ASYNC);
    try {
      // The thread gets a raw pointer. The playback stays alive because player.current or the
      // local shared_ptr holds it until StopLocked has joined the thread.
      playback->thread = std::thread([p = playback.get()] { p->Run(); });
    } catch (...) {
      // If the thread cannot start, the playback and its sink are destroyed here, and current
      // stays empty from the stop above.
      return FALSE;
    }
    player.current = playback;
  }
  // The wait happens outside the player lock, so another call can stop this sound and end the
  // wait.
  if (!(flags & SND_ASYNC)) playback->Wait();
  return TRUE;
}

BOOL sndPlaySound(const char* name, UINT flags) {
  if (!name) {
    std::lock_guard<std::mutex> guard(ThePlayer().lock);
    ThePlayer().StopLocked();
    return TRUE;
  }
  if (flags & SND_MEMORY) return FALSE;
  if (SoundImage image = ImageOfName(name, true)) return sndPlaySoundMemory(std::move(image), flags);
  if (flags & SND_NODEFAULT) return FALSE;
  // The fallback is the ".Default" event's alias only, never a file of that name.
  if (SoundImage image = ImageOfName(".Default", false)) return sndPlaySoundMemory(std::move(image), flags);
  return FALSE;
}

bool IsSoundPlaying() {
  std::lock_guard<std::mutex> guard(ThePlayer().lock);
  return ThePlayer().PlayingLocked();
}

}  // namespace win
