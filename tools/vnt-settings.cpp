// vnt-settings NAME=VALUE...: writes values of the user's program key
// (HKEY_CURRENT_USER\Software\Kestova\Ventaro Desktop; VNT_REGISTRY_DIR moves
// the registry): the numeric settings as DWORDs, every other as a string. Used to set
// the token key and the port range, and by the tests of the program.
// vnt-settings --delete NAME...: deletes the user's values (absent ones too).
// vnt-settings --read NAME...: prints NAME=VALUE for each value present (the
// token key is never printed).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <strings.h>

#include "platform/settings.h"

namespace {

constexpr long kBadArgument = -1;

bool IsNumericSetting(const std::string& name) {
  for (const char* numeric : {"StartPort", "EndPort", "LogLevel", "LogOnFile", "AnsiCodePage"}) {
    if (strcasecmp(name.c_str(), numeric) == 0) return true;
  }
  return false;
}

// 0, kBadArgument, or the Windows status.
long Write(const std::string& arg) {
  size_t eq = arg.find('=');
  if (eq == std::string::npos) return kBadArgument;
  std::string name = arg.substr(0, eq), value = arg.substr(eq + 1);
  bool number = IsNumericSetting(name);
  if (number && (value.empty() || value.find_first_not_of("0123456789") != std::string::npos)) {
    std::fprintf(stderr, "%s takes a number\n", name.c_str());
    return kBadArgument;
  }
  return number ? win::WriteSettingDword(name, static_cast<win::DWORD>(std::stoul(value)))
                : win::WriteSettingString(name, value);
}

// 0, or kBadArgument for the token key.
long Delete(const std::string& name) {
  const long status = win::DeleteSetting(name);
  return status == win::ERROR_FILE_NOT_FOUND ? 0 : status;
}

long Print(const std::string& name) {
  if (strcasecmp(name.c_str(), "TokenKey") == 0) return kBadArgument;
  if (auto number = win::ReadSettingDword(name))
    std::printf("%s=%lu\n", name.c_str(), static_cast<unsigned long>(*number));
  else if (auto text = win::ReadSettingString(name))
    std::printf("%s=%s\n", name.c_str(), text->c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  const bool read = mode == "--read", remove = mode == "--delete";
  for (int i = read || remove ? 2 : 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const long status = read ? Print(arg) : remove ? Delete(arg) : Write(arg);
    if (status == kBadArgument) return 2;
    if (status != 0) {
      std::fprintf(stderr, "cannot %s %s (%ld)\n", remove ? "delete" : "write", arg.c_str(), status);
      return 1;
    }
  }
  return 0;
}
