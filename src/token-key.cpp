#include <cstdlib>
#include <string>

#include "platform/settings.h"
#include "token.h"

// The one place that knows where the default token key lives: the "TokenKey"
// setting, which the environment variable VNT_TOKEN_KEY overrides.
std::string rurDefaultTokenKey() {
  const char* fromEnvironment = std::getenv("VNT_TOKEN_KEY");
  if (fromEnvironment != nullptr) return std::string(fromEnvironment);
  return win::ReadSettingString("TokenKey").value_or(std::string());
}
