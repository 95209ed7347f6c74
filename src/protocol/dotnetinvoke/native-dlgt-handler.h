// The registration entry of the .NET helper assembly and the signatures of the
// functions it registers. The assembly reaches NativeDlgtHandler through an
// internal call of the hosted runtime during its StartUp; the bridge then
// calls the registered functions on a companion thread of each worker.
#pragma once

#include <cstdint>

#include "platform/automation.h"

namespace dotnetinvoke {

using ExecFunctionFn = int32_t (*)(int32_t objectId, win::BSTR memberName, win::SAFEARRAY** arguments,
                                   int32_t* typeCodes, int32_t count, win::SAFEARRAY** results);
using GetLastErrorMessageFn = const char* (*)();
using LoadEntityFn = int32_t (*)(win::BSTR, win::BSTR, win::BSTR, win::BSTR, win::BSTR, win::BSTR, win::BSTR,
                                 int32_t* objectId);
using LoadNameSpaceClassFn = int32_t (*)(win::BSTR qualifiedClassName, int32_t, int32_t,
                                         win::SAFEARRAY** constructorArguments);
using ZelToNetDisposeFn = void*;  // registered, never called

// Stores `function` under `name` ("LoadEntity", "LoadNameSpaceClass",
// "ExecFunction", "ZelToNetDispose", "GetLastErrorMessage", compared
// case-sensitively) and answers 0; an unknown name changes nothing and answers 1.
int32_t NativeDlgtHandler(const char* name, void* function);

}  // namespace dotnetinvoke
