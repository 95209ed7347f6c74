// Where the hive files live. VNT_REGISTRY_DIR (tests, portable set-ups) holds
// both; otherwise the user hive follows the XDG base-directory rules and the
// machine hive sits beside the system's other configuration.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/registry/core.h"

namespace win::reg {

namespace {

constexpr const char* kUserHiveFile = "hkcu.db";
constexpr const char* kMachineHiveFile = "hklm.db";
constexpr const char* kMachineFolder = "/etc/vntdesktop";

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string HomeFolder() {
  std::string home = Env("HOME");
  if (!home.empty()) return home;
  if (const passwd* pw = getpwuid(getuid())) return pw->pw_dir;
  return "/tmp";
}

}  // namespace

std::string UserHivePath() {
  std::string dir = Env("VNT_REGISTRY_DIR");
  if (!dir.empty()) return dir + "/" + kUserHiveFile;
  std::string config = Env("XDG_CONFIG_HOME");
  if (config.empty() || config[0] != '/') config = HomeFolder() + "/.config";
  return config + "/vntdesktop/" + kUserHiveFile;
}

std::string MachineHivePath() {
  std::string dir = Env("VNT_REGISTRY_DIR");
  if (!dir.empty()) return dir + "/" + kMachineHiveFile;
  return std::string(kMachineFolder) + "/" + kMachineHiveFile;
}

}  // namespace win::reg
