// The request codec's getters driven by a script: the input's first bytes
// choose getters, the rest is the message they read. Each getter reads its
// element all or nothing, the position never passes the end, and a string
// that was read comes back unchanged through the reply writer.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_quiet.h"
#include "util/buffer.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietPrivateProcess();
  return 0;
}

namespace {

// A fixed-size getter leaves the position alone when it fails.
template <typename T, typename Getter>
void Fixed(util::BufferReader& reader, Getter get, size_t width) {
  size_t before = reader.Position();
  T value{};
  bool ok = (reader.*get)(&value);
  if (ok != (before + width <= reader.Data().size())) std::abort();
  if (reader.Position() != (ok ? before + width : before)) std::abort();
}

// A text that was read goes back out as a long string and reads back the same.
void RoundTrip(const std::string& text) {
  uint8_t* block = nullptr;
  uint32_t length = 0;
  if (!util::BufAppendLongString(block, length, text)) std::abort();
  util::BufferReader reader({block, length});
  std::string again;
  bool ok = reader.GetLargeString(&again);
  std::free(block);
  if (!ok || again != text) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Cursor cursor(data, size);
  size_t steps = cursor.Byte() % 32;
  std::vector<uint8_t> script;
  for (auto b : cursor.Take(steps)) script.push_back(b);
  auto message = cursor.Rest();
  util::BufferReader reader(message);
  using R = util::BufferReader;
  for (uint8_t op : script) {
    size_t before = reader.Position();
    std::string text;
    std::vector<uint8_t> bytes;
    bool ok = false;
    switch (op % 18) {
      case 0: Fixed<uint8_t>(reader, static_cast<bool (R::*)(uint8_t*)>(&R::GetUChar), 1); continue;
      case 1: Fixed<int8_t>(reader, static_cast<bool (R::*)(int8_t*)>(&R::GetChar), 1); continue;
      case 2: Fixed<bool>(reader, static_cast<bool (R::*)(bool*)>(&R::GetBool), 1); continue;
      case 3: Fixed<int16_t>(reader, static_cast<bool (R::*)(int16_t*)>(&R::GetShort), 2); continue;
      case 4: Fixed<uint16_t>(reader, static_cast<bool (R::*)(uint16_t*)>(&R::GetUShort), 2); continue;
      case 5: Fixed<uint32_t>(reader, static_cast<bool (R::*)(uint32_t*)>(&R::GetULong), 4); continue;
      case 6: Fixed<int64_t>(reader, static_cast<bool (R::*)(int64_t*)>(&R::GetLongLong), 8); continue;
      case 7: ok = reader.GetString(&text); break;
      case 8: ok = reader.GetLargeString(&text); break;
      case 9: ok = reader.GetStringEx(&text); break;
      case 10: ok = reader.GetStringEx2(&text); break;
      case 11: ok = reader.GetBuffer(&bytes); break;
      case 12: ok = reader.GetBytes(op / 18, &bytes); break;
      case 13: ok = reader.GetBytesAsString(op / 18, &text); break;
      case 14: {
        util::ParamInfo record;
        ok = reader.GetParamInfo(&record);
        if (!ok && (record.text || !record.binary.empty())) std::abort();  // left empty
        break;
      }
      case 15: {
        util::ParamInfoEx record;
        ok = reader.GetParamInfoEx(&record);
        break;
      }
      case 16: {
        uint64_t bits = 0;
        size_t width = 1 + op / 18 % 8;
        ok = reader.GetValue(width, &bits);
        if (ok != (before + width <= message.size())) std::abort();
        break;
      }
      default: {
        uint16_t ignored;
        ok = reader.GetUShort(&ignored);
        break;
      }
    }
    if (reader.Position() > message.size() || (ok && reader.Position() < before)) std::abort();
    if (ok && !text.empty()) RoundTrip(text);
  }
  return 0;
}
