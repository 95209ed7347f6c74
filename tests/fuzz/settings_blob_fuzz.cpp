// The settings blob of SET_SETTINGS as the client sends it: no crash, no read
// outside; a blob that passes the checks gives blocks that make a blob again,
// and that blob reads back to the same blocks.
//
// Input: a byte choosing the narrow or the wide form, then the blob.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz_support.h"
#include "printwell/ui/win/win3settingsblob.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::PrivateProcess();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Cursor cursor(data, size);
  bool wide = cursor.Byte() & 1;
  auto blob = cursor.Rest();
  std::vector<uint8_t> names, mode;
  if (!w3ReadSettingsBlob(blob, wide, names, mode)) return 0;
  std::vector<uint8_t> again = w3MakeSettingsBlob(names, mode, wide);
  if (again.empty()) return 0;  // blocks too large for the 16-bit lengths
  std::vector<uint8_t> names2, mode2;
  if (!w3ReadSettingsBlob(again, wide, names2, mode2)) std::abort();
  std::vector<uint8_t> third = w3MakeSettingsBlob(names2, mode2, wide);
  if (third != again) std::abort();  // a second round changes nothing
  return 0;
}
