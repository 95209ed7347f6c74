// Reads and writes program settings for the end-to-end tests, in the user's
// program key in VNT_REGISTRY_DIR:
//   vnt_settings NAME=VALUE...     writes (a DWORD when VALUE is a number, else a string)
//   vnt_settings --delete NAME...  deletes the values
//   vnt_settings --read NAME...    prints NAME=VALUE for each value present
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/settings.h"

namespace {

long Write(const std::string& arg) {
  size_t eq = arg.find('=');
  if (eq == std::string::npos) return 2;
  std::string name = arg.substr(0, eq), value = arg.substr(eq + 1);
  bool number = !value.empty() && value.find_first_not_of("0123456789") == std::string::npos;
  return number ? win::WriteSettingDword(name, static_cast<win::DWORD>(std::stoul(value)))
                : win::WriteSettingString(name, value);
}

void Print(const std::string& name) {
  if (auto number = win::ReadSettingDword(name)) std::printf("%s=%lu\n", name.c_str(), static_cast<unsigned long>(*number));
  else if (auto text = win::ReadSettingString(name)) std::printf("%s=%s\n", name.c_str(), text->c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  const bool read = mode == "--read", remove = mode == "--delete";
  for (int i = read || remove ? 2 : 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (read) {
      Print(arg);
      continue;
    }
    const long status = remove ? win::DeleteSetting(arg) : Write(arg);
    if (status != 0) {
      std::fprintf(stderr, "cannot %s %s (%ld)\n", remove ? "delete" : "write", arg.c_str(), status);
      return 1;
    }
  }
  return 0;
}
