// The texts that tell a client what it is talking to: the program's version
// and the platform text sent first on every new WebSocket connection.
#pragma once

#include <string>
#include <string_view>

// Four dot-separated numbers.
const char* rurVersionText();

// The platform facts of the platform text. "type" stays "WIN" because the
// client reads it; the version numbers come from uname; the fields Linux has
// no counterpart for keep neutral values (no service pack, suite mask 0,
// product type 1 = workstation).
struct PlatformFacts {
  int majorVer = 0;
  int minorVer = 0;
  int build = 0;
  bool is64Bit = false;
  std::string userName;
  std::string machineName;
};

PlatformFacts rurPlatformFacts();

// The one-line JSON object of the platform text; user and machine names are
// JSON-escaped.
std::string rurPlatformText(const PlatformFacts& facts);

// JSON string escaping (quotes, backslashes, control characters).
std::string rurJsonEscape(std::string_view text);
