/*
 * Collects the kernel release numbers, word size, host name and user name into PlatformFacts and
 * renders them as a one-line JSON object. rurPlatformFacts fills the facts from uname, gethostname
 * and the password database. rurPlatformText escapes the two names with rurJsonEscape and appends
 * them after a fixed formatted head. The version text is VNT_VERSION_TEXT, with a default when the
 * build does not define it.
 */
#include "rur/platform-text.h"

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#ifndef VNT_VERSION_TEXT
#define VNT_VERSION_TEXT "1.0.0.0"
#endif

namespace {

// The numbers of a release text such as "6.1.0-18-amd64".
void ParseRelease(const char* release, PlatformFacts* facts) {
  // Fills major, minor and build in order. It stops at the first non-number or at a separator
  // other than '.', so "6.1.0-18-amd64" gives 6, 1, 0, and "5.15" leaves build at 0.
  int* targets[] = {&facts->majorVer, &facts->minorVer, &facts->build};
  const char* p = release;
  for (int* target : targets) {
    char* end = nullptr;
    long value = std::strtol(p, &end, 10);
    if (end == p) return;
    *target = static_cast<int>(value);
    if (*end != '.') return;
    p = end + 1;
  }
}

// The user's full name as the desktop shows it, else the login name.
std::string UserName() {
  struct passwd record;
  struct passwd* found = nullptr;
  char buffer[4096];
  // When the lookup fails or finds no entry, the USER variable is used, or an empty name when it
  // is unset.
  if (getpwuid_r(getuid(), &record, buffer, sizeof buffer, &found) != 0 || !found) {
    const char* login = std::getenv("USER");
    return login ? login : "";
  }
  std::string gecos = found->pw_gecos ? found->pw_gecos : "";
  // Keeps the GECOS text before the first comma. With no comma, find gives npos and the whole text
  // stays.
  gecos = gecos.substr(0, gecos.find(','));
  return gecos.empty() ? found->pw_name : gecos;
}

}  // namespace

const char* rurVersionText() { return VNT_VERSION_TEXT; }

PlatformFacts rurPlatformFacts() {
  PlatformFacts facts;
  struct utsname names;
  if (uname(&names) == 0) {
    ParseRelease(names.release, &facts);
    std::string machine = names.machine;
    facts.is64Bit = machine == "x86_64" || machine == "aarch64" || machine == "ppc64le" || machine == "s390x" ||
                    machine == "riscv64";
    facts.machineName = names.nodename;
  }
  char host[256] = {};
  // The host name overrides the nodename. Passing size - 1 into the zeroed buffer keeps a
  // terminating zero even if the name is cut.
  if (gethostname(host, sizeof host - 1) == 0) facts.machineName = host;
  // Keeps only the part before the first dot, e.g. "build7.lan" becomes "build7".
  facts.machineName = facts.machineName.substr(0, facts.machineName.find('.'));
  facts.userName = UserName();
  return facts;
}

std::string rurJsonEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
          out += escaped;
        } else {
          out.push_back(c);
        }
    }
  }
  return out;
}

std::string rurPlatformText(const PlatformFacts& facts) {
  std::string user = rurJsonEscape(facts.userName);
  std::string machine = rurJsonEscape(facts.machineName);
  char head[512];
  std::snprintf(head, sizeof head,
                "{\"version\": \"%s\", \"platform\": { \"type\": \"%s\", \"majorVer\": %d, \"minorVer\": %d, "
                "\"bit\": %s, \"build\":%d, \"CSDVersion\": \"%s\", \"SPMajor\":%d, \"SPMinor\":%d, "
                "\"SuiteMask\":%d, \"PrdType\":%d, \"username\": \"",
                rurVersionText(), "WIN", facts.majorVer, facts.minorVer, facts.is64Bit ? "3" : "2", facts.build, "",
                0, 0, 0, 1);
  // The names are appended rather than formatted into head, so long names are not cut at 512
  // bytes.
  return std::string(head) + user + "\", \"machinename\": \"" + machine + "\"}}";
}
