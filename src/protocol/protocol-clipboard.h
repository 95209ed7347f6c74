// Clipboard service (request code 6): the text of the desktop clipboard.
#pragma once

#include <cstdint>

class Worker;
namespace util {
class BufferReader;
}

enum : uint16_t {
  kClipboardGetText = 1,
  kClipboardSetText = 2,
  kClipboardIsTextPresent = 3,
};

uint8_t* rurClipboardHandler(Worker* worker, util::BufferReader* reader, uint32_t* length);
