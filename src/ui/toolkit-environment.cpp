#include "ui/toolkit-environment.h"

#include <cstdlib>
#include <optional>
#include <string>

namespace ui {
namespace {

constexpr const char* kGdkGl = "GDK_GL";

// The user's value while ours is in place; nothing when ours is not.
std::optional<std::optional<std::string>> g_saved;

}  // namespace

void DisableToolkitGl() {
  const char* user = std::getenv(kGdkGl);
  g_saved = user ? std::optional<std::string>(user) : std::nullopt;
  ::setenv(kGdkGl, "disable", 1);
}

void RestoreToolkitEnvironment() {
  if (!g_saved) return;
  if (*g_saved)
    ::setenv(kGdkGl, (*g_saved)->c_str(), 1);
  else
    ::unsetenv(kGdkGl);
  g_saved.reset();
}

}  // namespace ui
