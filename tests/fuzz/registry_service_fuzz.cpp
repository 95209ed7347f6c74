// Request frames through the dispatcher to the registry service, on a private
// registry: no crash, no read outside, and every reply frame's length word
// counts exactly the body after it.
//
// The input is a request frame (u16 handle, u16 request, u16 method,
// parameters); its request code is set to the registry's, so every input
// reaches the service.
#include <cstdint>
#include <cstdlib>

#include "fuzz_quiet.h"
#include "fuzz_service.h"
#include "platform/registry/registry.h"
#include "protocol/protocol-registry.h"
#include "protocol/protocol.h"

namespace {
constexpr uint16_t kRegistryCode = 3;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietPrivateProcess();
  rurRegisterHandler(kRegistryCode, rurRegistryHandler);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::DispatchToService(kRegistryCode, data, size);
  // Keys the inputs opened and never closed would pile up over a long run.
  static unsigned runs = 0;
  if (++runs % 4096 == 0) win::RegResetStorage();
  return 0;
}
