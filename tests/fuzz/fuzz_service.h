// One fuzz input as a request frame to one service, through the dispatcher:
// the frame's request code is set to the service's, so every input reaches
// it. Aborts unless a reply frame's length word counts exactly the body after
// it, and when no reply leaves anything written.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "protocol/protocol.h"

namespace fuzz {

inline void DispatchToService(uint16_t code, const uint8_t* data, size_t size) {
  std::vector<uint8_t> frame(data, data + size);
  if (frame.size() >= 4) frame[2] = static_cast<uint8_t>(code >> 8), frame[3] = static_cast<uint8_t>(code);
  util::BufferReader reader(frame);
  std::vector<uint8_t> reply;
  util::BufferWriter writer(reply);
  if (rurParseMessage(nullptr, &reader, &writer)) {
    if (reply.size() < 6) std::abort();
    uint32_t length = uint32_t(reply[2]) << 24 | uint32_t(reply[3]) << 16 | uint32_t(reply[4]) << 8 | reply[5];
    if (length != reply.size() - 6) std::abort();
  } else if (!reply.empty()) {
    std::abort();
  }
}

}  // namespace fuzz
