#include "shell/autostart.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>


namespace ui {
namespace {

// One argument of an Exec key: double-quoted, with the characters the
// desktop entry format reserves escaped, then escaped again as a string value.
std::string QuoteExecArgument(std::string_view arg) {
  std::string quoted = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string value;
  for (char c : quoted) {
    if (c == '\\') value += '\\';
    if (c == '%') value += '%';
    value += c;
  }
  return value;
}

bool WriteWholeFile(const std::string& path, const std::string& text) {
  // Written beside the target and renamed over it, so a reader never sees
  // half an entry and a symlink in the target's place is replaced, not followed.
  const std::string temp = path + ".new" + std::to_string(::getpid());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

}  // namespace

std::string AutostartEntryPath() {
  std::string config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
    config = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
    config = std::string(home) + "/.config";
  } else {
    return {};
  }
  return config + "/autostart/vntdesktop.desktop";
}

std::optional<std::string> AutostartEntryText(const std::string& program) {
  for (unsigned char c : program)
    if (c < 0x20 || c == 0x7f) return std::nullopt;
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Ventaro Desktop\n"
         "Exec=" + QuoteExecArgument(program) + "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

bool SetAutorun(KeyValues& runKey, bool enable, const std::string& installedPath) {
  const std::string entryPath = AutostartEntryPath();
  if (!enable) {
    const bool removed = runKey.Delete(kAutorunValueName);
    const bool entryGone = entryPath.empty() || ::unlink(entryPath.c_str()) == 0 || errno == ENOENT;
    return removed && entryGone;
  }
  if (installedPath.empty()) return false;
  const auto text = AutostartEntryText(installedPath);
  if (!text || entryPath.empty()) return false;
  if (!runKey.WriteString(kAutorunValueName, "\"" + installedPath + "\"")) return false;
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(entryPath).parent_path(), ec);
  return WriteWholeFile(entryPath, *text);
}

bool IsAutorunEnabled(const KeyValues& runKey) { return runKey.Exists(kAutorunValueName); }

}  // namespace ui
