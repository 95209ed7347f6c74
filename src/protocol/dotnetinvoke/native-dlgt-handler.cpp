#include "protocol/dotnetinvoke/native-dlgt-handler.h"

#include "protocol/dotnetinvoke/dotnet-invoke.h"

namespace dotnetinvoke {

int32_t NativeDlgtHandler(const char* name, void* function) {
  return DotNetInvoke::GetInstance().Register(name, function);
}

}  // namespace dotnetinvoke
