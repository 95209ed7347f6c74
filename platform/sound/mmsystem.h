// Sound playback shaped like the Windows multimedia sndPlaySound call, on
// ALSA.
//
// Contract on Linux:
// - One sound at a time per process. A new sound stops the one playing,
//   unless SND_NOSTOP is given: then the call fails and the playing sound
//   goes on undisturbed.
// - Without SND_ASYNC the call returns when the sound has ended (or another
//   call stopped it); with it, as soon as the sound starts, on a player
//   thread. SND_LOOP repeats an asynchronous sound until it is stopped; a
//   synchronous one plays once (it would never return).
// - Names: a sound event alias of the user's registry
//   (HKEY_CURRENT_USER\AppEvents\Schemes\Apps\.Default\<alias>\.Current,
//   default value: the file), else a file path (UTF-8). A name that is
//   neither plays the ".Default" event's sound unless SND_NODEFAULT is given.
// - Files are read only when they are regular files of at most
//   kMaxSoundFileBytes; anything else (a FIFO, a device, a folder) counts as
//   no file, so no call ever blocks on opening or fills memory.
// - A WAV image that is malformed or of an unsupported format fails, as does
//   a missing output device.
// - Output: the ALSA "default" device. The environment variable
//   VNT_SOUND_OUTPUT replaces it: "null" discards the samples, "file:PATH"
//   appends the raw sample bytes to PATH; both take the sound's real time.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/wintypes.h"

namespace win {

enum : UINT {
  SND_SYNC = 0x0000,
  SND_ASYNC = 0x0001,
  SND_NODEFAULT = 0x0002,
  SND_MEMORY = 0x0004,
  SND_LOOP = 0x0008,
  SND_NOSTOP = 0x0010,
};

constexpr size_t kMaxSoundFileBytes = size_t(64) << 20;

// A sound image in memory, kept alive by the player while it plays.
using SoundImage = std::shared_ptr<const std::vector<uint8_t>>;

// Reads a sound file under the rules above; false when it is not one.
bool ReadSoundFile(const std::string& path, std::vector<uint8_t>* bytes);

// sndPlaySound with a name (alias or file), or with nullptr to stop the
// playing sound (always TRUE). SND_MEMORY is refused here (FALSE): an image
// goes through sndPlaySoundMemory, which knows its size.
BOOL sndPlaySound(const char* name, UINT flags);
// sndPlaySound with SND_MEMORY: plays the image.
BOOL sndPlaySoundMemory(SoundImage image, UINT flags);

// A sound is playing now.
bool IsSoundPlaying();

}  // namespace win
