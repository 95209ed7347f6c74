#include <cstdlib>
#include <string>

#include "token.h"

// The one place that knows where the default token key lives. The environment
// variable VNT_TOKEN_KEY overrides the "TokenKey" setting.
std::string rurDefaultTokenKey() {
  const char* fromEnvironment = std::getenv("VNT_TOKEN_KEY");
  return fromEnvironment != nullptr ? std::string(fromEnvironment) : std::string();
}
