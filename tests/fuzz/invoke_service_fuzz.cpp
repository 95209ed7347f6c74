// Request frames through the dispatcher to the .NET invocation service, with
// fake functions in place of the helper assembly: no crash, no read outside,
// no leak, and every reply frame's length word counts exactly the body after
// it.
//
// The input is a request frame (u16 handle, u16 request, u16 method,
// parameters); its request code is set to the service's. The fake
// ExecFunction writes every argument back as its result and answers the first
// one as the return value, so the conversions both ways run on fuzzed items.
#include <cstdint>
#include <cstdlib>

#include "fuzz_quiet.h"
#include "fuzz_service.h"
#include "platform/automation.h"
#include "protocol/dotnetinvoke/dotnet-invoke.h"
#include "protocol/dotnetinvoke/native-dlgt-handler.h"
#include "protocol/protocol-invoke.h"
#include "protocol/protocol.h"

namespace {

constexpr uint16_t kInvokeCode = 120;
int32_t g_nextObjectId = 1;

int32_t LoadEntity(win::BSTR, win::BSTR, win::BSTR, win::BSTR, win::BSTR, win::BSTR, win::BSTR, int32_t* objectId) {
  *objectId = g_nextObjectId++;
  return 0;
}

int32_t LoadNameSpaceClass(win::BSTR name, int32_t, int32_t, win::SAFEARRAY** arguments) {
  if (*arguments == nullptr) std::abort();
  return win::SysStringLen(name) % 3 == 0 ? -4 : 0;
}

int32_t ExecFunction(int32_t objectId, win::BSTR member, win::SAFEARRAY** arguments, int32_t* typeCodes, int32_t count,
                     win::SAFEARRAY** results) {
  if ((*results)->rgsabound[0].cElements != static_cast<uint32_t>(count) + 1) std::abort();
  auto* in = static_cast<win::VARIANT*>((*arguments)->pvData);
  auto* out = static_cast<win::VARIANT*>((*results)->pvData);
  for (int32_t i = 0; i < count; ++i) {
    (void)typeCodes[i];
    win::VariantCopy(&out[i], &in[i]);
  }
  if (count > 0) win::VariantCopy(&out[count], &in[0]);
  if (objectId < 0) return -1;
  return win::SysStringLen(member) % 2;  // 1: the result is an object
}

const char* LastError() { return "fuzz"; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietPrivateProcess();
  rurRegisterHandler(kInvokeCode, rurInvokeHandler);
  dotnetinvoke::DotNetInvoke::GetInstance().ResetForTesting(dotnetinvoke::RuntimeHost{
      [] { return true; },
      [] { return win::S_OK; },
      [](std::string_view, std::string_view, std::string_view, std::string_view) { return win::S_OK; },
      [] { return std::string(); },
  });
  dotnetinvoke::NativeDlgtHandler("LoadEntity", reinterpret_cast<void*>(&LoadEntity));
  dotnetinvoke::NativeDlgtHandler("LoadNameSpaceClass", reinterpret_cast<void*>(&LoadNameSpaceClass));
  dotnetinvoke::NativeDlgtHandler("ExecFunction", reinterpret_cast<void*>(&ExecFunction));
  dotnetinvoke::NativeDlgtHandler("GetLastErrorMessage", reinterpret_cast<void*>(&LastError));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::DispatchToService(kInvokeCode, data, size);
  return 0;
}
