// vnt-settings NAME=VALUE...: writes values of the user's program key
// (HKEY_CURRENT_USER\Software\Kestova\Ventaro Desktop; VNT_REGISTRY_DIR moves
// the registry): the numeric settings as DWORDs, every other as a string. Used to set
// the token key and the port range, and by the tests of the program.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <strings.h>

#include "platform/settings.h"

namespace {

bool IsNumericSetting(const std::string& name) {
  for (const char* numeric : {"StartPort", "EndPort", "LogLevel", "LogOnFile", "AnsiCodePage"}) {
    if (strcasecmp(name.c_str(), numeric) == 0) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    size_t eq = arg.find('=');
    if (eq == std::string::npos) return 2;
    std::string name = arg.substr(0, eq), value = arg.substr(eq + 1);
    bool number = IsNumericSetting(name);
    if (number && (value.empty() || value.find_first_not_of("0123456789") != std::string::npos)) {
      std::fprintf(stderr, "%s takes a number\n", name.c_str());
      return 2;
    }
    long status = number ? win::WriteSettingDword(name, static_cast<win::DWORD>(std::stoul(value)))
                         : win::WriteSettingString(name, value);
    if (status != 0) {
      std::fprintf(stderr, "cannot write %s (%ld)\n", name.c_str(), status);
      return 1;
    }
  }
  return 0;
}
