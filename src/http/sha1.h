// SHA-1 (FIPS 180-4), for the accept value of the WebSocket handshake.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace http {

using Sha1Digest = std::array<uint8_t, 20>;

Sha1Digest Sha1(std::string_view data);

}  // namespace http
