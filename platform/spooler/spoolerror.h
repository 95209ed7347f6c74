// Windows error numbers the spooler layer reports that the common table does
// not hold yet.
#pragma once

#include <cstdint>

namespace win {

enum : uint32_t {
  ERROR_INVALID_LEVEL = 124,
  RPC_S_SERVER_UNAVAILABLE = 1722,  // the CUPS scheduler cannot be reached
  ERROR_INVALID_ENVIRONMENT = 1805,
};

}  // namespace win
