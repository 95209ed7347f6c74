/*
 * Keeps the host's procedures in six atomic slots, one per name in kSlotNames, in the order of
 * W3CallbackSlot. SPLRegisterProcedure stores a procedure under its name and hands back the one it
 * replaced. Each w3 helper loads its slot, casts it to the typed pointer and calls it with a
 * trailing 0, or answers a neutral value when the slot is empty.
 */
#include "printwell/ui/win/win3callbacks.h"

#include <atomic>
#include <cstring>

namespace {

constexpr const char* kSlotNames[W3_CB_COUNT] = {
    "ACGetValueBool", "ACGetValueShort", "ACGetValueString", "w3get_font_info", "w_decimal_point", "w_check_message",
};

// Each host worker registers on its own thread, so the slots are atomic.
std::atomic<void*> g_slots[W3_CB_COUNT];

}  // namespace

void* SPLRegisterProcedure(const char* name, void* procedure) {
  if (!name) {
    // A null name asks which name still lacks a procedure: the first empty slot's name, or null
    // once all six are filled.
    for (int i = 0; i < W3_CB_COUNT; ++i)
      if (!g_slots[i].load()) return const_cast<char*>(kSlotNames[i]);
    return nullptr;
  }
  for (int i = 0; i < W3_CB_COUNT; ++i)
    if (strcmp(name, kSlotNames[i]) == 0) return g_slots[i].exchange(procedure);
  return nullptr;
}

// slot must lie below W3_CB_COUNT; the index is used as given.
void* w3Callback(W3CallbackSlot slot) { return g_slots[slot].load(); }

bool w3GetValueBool(const char* name) {
  auto fn = reinterpret_cast<PwGetValueBoolFn>(w3Callback(W3_CB_GET_BOOL));
  return fn && fn(name, 0) != 0;
}

int16_t w3GetValueShort(const char* name) {
  auto fn = reinterpret_cast<PwGetValueShortFn>(w3Callback(W3_CB_GET_SHORT));
  return fn ? fn(name, 0) : 0;
}

const char* w3GetValueString(const char* name) {
  auto fn = reinterpret_cast<PwGetValueStringFn>(w3Callback(W3_CB_GET_STRING));
  const char* value = fn ? fn(name, 0) : nullptr;
  return value && *value ? value : nullptr;
}

void w3GetFontInfo(uint32_t font, FontInfoRecord* info) {
  memset(info, 0, sizeof *info);
  auto fn = reinterpret_cast<PwFontInfoFn>(w3Callback(W3_CB_FONT_INFO));
  if (fn) fn(1, font, info, 0);
}

char w3DecimalPoint() {
  auto fn = reinterpret_cast<PwDecimalPointFn>(w3Callback(W3_CB_DECIMAL_POINT));
  return fn ? fn(0) : '.';
}

int32_t w3CheckMessage() {
  auto fn = reinterpret_cast<PwCheckMessageFn>(w3Callback(W3_CB_CHECK_MESSAGE));
  return fn ? fn(0) : 0;
}
