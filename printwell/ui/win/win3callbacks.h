// The host's call-backs as the library's operations use them. Each helper
// answers a neutral value when the host registered no procedure for it.
#pragma once

#include <cstdint>

#include "printwell/printwell.h"

// Slot positions, in the order of the registration table.
enum W3CallbackSlot : int {
  W3_CB_GET_BOOL = 0,
  W3_CB_GET_SHORT,
  W3_CB_GET_STRING,
  W3_CB_FONT_INFO,
  W3_CB_DECIMAL_POINT,
  W3_CB_CHECK_MESSAGE,
  W3_CB_COUNT
};

void* w3Callback(W3CallbackSlot slot);

bool w3GetValueBool(const char* name);       // false when unregistered
int16_t w3GetValueShort(const char* name);   // 0 when unregistered
const char* w3GetValueString(const char* name);  // NULL when unregistered or not set; "" counts as not set
// Fills `info` through the host; the record is zeroed first, so a host that
// fills nothing (or no host) leaves zeros, never stale bytes.
void w3GetFontInfo(uint32_t font, FontInfoRecord* info);
char w3DecimalPoint();    // '.' when unregistered
int32_t w3CheckMessage();  // 0 when unregistered
