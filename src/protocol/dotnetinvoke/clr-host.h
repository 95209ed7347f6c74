// The in-process .NET runtime (Mono's embedding API, loaded at run time).
//
// Contract:
// - Instance() is created on first use (thread-safe) and lives until the
//   process ends. Start() runs under one process-wide lock; once a start has
//   succeeded the host stays started for the life of the process (the
//   runtime cannot start twice). A failed start leaves it not started, its
//   reason in LastError(), and the next Start() tries again from the start.
// - Without the runtime's library or its class library on the machine,
//   Start() fails with E_FAIL and a text that says what is missing; it never
//   ends the process.
// - InvokeStaticMethod() requires a started host: it loads the assembly
//   (a path, absolute or relative to the program's folder, or a display
//   name), finds the type and calls its public static method with one string
//   argument. Managed code runs on the host's own thread; the call returns when
//   the method has returned. A managed exception becomes a failure HRESULT
//   with its text in LastError().
// - Workers never call the embedding API nor enter managed code: the
//   functions the helper assembly registered through NativeDlgtHandler run on
//   a companion thread of each worker (see DotNetInvoke).
#pragma once

#include <string>
#include <string_view>

#include "platform/automation.h"

namespace dotnetinvoke {

class ClrHost {
 public:
  static ClrHost& Instance();

  bool IsStarted() const;
  win::HRESULT Start();
  void Release();
  // UTF-8 texts.
  win::HRESULT InvokeStaticMethod(std::string_view assemblyName, std::string_view typeName, std::string_view methodName,
                                  std::string_view argument);
  std::string LastError() const;
  // Where the next Start() looks for the runtime: the embedding library's
  // name or path (empty: "libmonosgen-2.0.so.1") and the folder holding
  // "mono/4.5" (empty: the library's own folder). For tests.
  void SetRuntimeLocation(std::string library, std::string classLibraryRoot);

 private:
  ClrHost() = default;
};

}  // namespace dotnetinvoke
