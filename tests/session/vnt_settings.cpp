// Writes program settings for the end-to-end tests: each argument NAME=VALUE
// becomes a value of the user's program key in VNT_REGISTRY_DIR (a DWORD when
// VALUE is a number, else a string).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/settings.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    size_t eq = arg.find('=');
    if (eq == std::string::npos) return 2;
    std::string name = arg.substr(0, eq), value = arg.substr(eq + 1);
    bool number = !value.empty() && value.find_first_not_of("0123456789") == std::string::npos;
    long status = number ? win::WriteSettingDword(name, static_cast<win::DWORD>(std::stoul(value)))
                         : win::WriteSettingString(name, value);
    if (status != 0) {
      std::fprintf(stderr, "cannot write %s (%ld)\n", name.c_str(), status);
      return 1;
    }
  }
  return 0;
}
