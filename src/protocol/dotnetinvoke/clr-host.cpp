#include "protocol/dotnetinvoke/clr-host.h"

namespace dotnetinvoke {

// Placeholder until the runtime is hosted: every start fails.
ClrHost& ClrHost::Instance() {
  static ClrHost* host = new ClrHost();
  return *host;
}

bool ClrHost::IsStarted() const { return false; }
win::HRESULT ClrHost::Start() { return win::E_FAIL; }
void ClrHost::Release() {}
win::HRESULT ClrHost::InvokeStaticMethod(std::string_view, std::string_view, std::string_view, std::string_view) {
  return win::E_FAIL;
}
std::string ClrHost::LastError() const { return "the .NET runtime is not hosted yet"; }

}  // namespace dotnetinvoke
