// The process-wide .NET bridge: starts the hosted runtime and the helper
// assembly "Telmora" once, creates objects and invokes their members through
// the functions the assembly registered, and converts COBOL items to and from
// automation values on the way.
//
// Threads: workers of several aliases use the bridge at once. A CREATE runs
// wholly under the bridge lock (Lock()), and so does an INVOKE of "CTOR",
// which only touches the pending creation record. Other invocations call the
// assembly outside the lock. The registered functions are written by the
// assembly during its start-up (on the runtime's thread) and read atomically.
// They run on a companion thread of the calling worker, never on the worker
// itself, so the worker stays unknown to the runtime and its collections
// never interrupt the worker's other requests with signals.
//
// Nothing here throws on purpose; the service catches what the standard
// library may throw (allocation) at its boundary.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "platform/automation.h"
#include "protocol/dotnetinvoke/native-dlgt-handler.h"
#include "util/buffer.h"

namespace dotnetinvoke {

// The pending object creation (at most one per process): what an INVOKE of
// "CTOR" and the CREATE that follows it collect.
struct NET_CREATE_PARAMS {
  NET_CREATE_PARAMS() = default;
  NET_CREATE_PARAMS(const NET_CREATE_PARAMS&) = delete;
  NET_CREATE_PARAMS& operator=(const NET_CREATE_PARAMS&) = delete;
  ~NET_CREATE_PARAMS();

  // Replaces the captured constructor arguments (the record owns them).
  void SetConstructorArguments(win::SAFEARRAY* arguments);

  // The create strings in wire order: 1 is the class name, 6 the namespace;
  // 0, 4, 7, 5, 8, 2, 3 go to LoadEntity.
  std::array<std::string, 9> strings;
  win::SAFEARRAY* constructorArguments = nullptr;  // VARIANT vector, or none
  uint32_t number = 0;                              // kept, not used
  uint32_t state = 0;                               // kStateArguments, kStateLoaded
};

enum : uint32_t {
  kStateArguments = 1,  // constructor arguments are pending
  kStateLoaded = 2,     // the class was loaded
};

// Invoke flags by access kind.
enum : uint32_t {
  kInvokeMethod = 1,
  kInvokeGet = 2,
  kInvokeSet = 4,
  kInvokeSetRef = 8,
  kInvokeFieldGet = 0x1000,
  kInvokeFieldSet = 0x2000,
  kAccessNamed = 0x80,  // a member name follows and the member is invoked
};

// Parameter type codes beside the VARTYPEs.
constexpr uint16_t kTypeObject = 69;
constexpr uint16_t kTypeObjectRef = 0x4045;

// Failures of the runtime's start, the first one in the process and later ones.
constexpr int32_t kStartFailedFirst = -101;
constexpr int32_t kStartFailedAgain = -102;
// A function the assembly did not register.
constexpr int32_t kNotRegistered = -99;

// The runtime host as the bridge uses it; the default is ClrHost. Tests put a
// fake here whose start-up registers fake functions.
struct RuntimeHost {
  std::function<bool()> isStarted;
  std::function<win::HRESULT()> start;
  std::function<win::HRESULT(std::string_view assembly, std::string_view type, std::string_view method,
                             std::string_view argument)>
      invokeStaticMethod;
  std::function<std::string()> lastError;
};

class DotNetInvoke {
 public:
  static DotNetInvoke& GetInstance();

  // The registration entry (see NativeDlgtHandler): 0 for a known name.
  int32_t Register(const char* name, void* function);

  std::mutex& Lock() { return _lock; }

  // CREATE. REQUIRES: Lock() held.
  // Reads the create parameters into the pending record; false (and the
  // pending record dropped) when string 0 is empty or cannot be read.
  bool ReadCreateParams(util::BufferReader& reader);
  // Creates the object of the pending record: 0 and its client handle, or a
  // negative value.
  int32_t AObjectCreate(uint32_t* handle);
  // Starts the runtime and the helper assembly when needed, then LoadEntity.
  int32_t LoadNetInterface(int32_t* objectId);
  // LoadNameSpaceClass for "namespace.className" (the class name alone for an
  // empty namespace) with the pending constructor arguments.
  int32_t LoadClass(std::string_view nameSpace, std::string_view className);

  // INVOKE: 1 when the member was invoked (or constructor arguments were
  // captured), else 0. `objectFlag` stays 0. REQUIRES: Lock() held when
  // `member` is "CTOR".
  int32_t InvokeMember(uint32_t accessKind, std::span<util::ParamInfo> params,
                       std::span<const util::ParamInfoEx> extensions, uint32_t handle, util::ReturnInfo& result,
                       std::string_view member, uint8_t* objectFlag);
  // Converts the arguments, calls ExecFunction and copies the results back:
  // 0, or a negative value (then nothing is written back).
  int32_t ExecNetFunc(int32_t objectId, std::string_view member, uint32_t invokeFlags,
                      std::span<util::ParamInfo> params, std::span<const util::ParamInfoEx> extensions,
                      util::ReturnInfo& result);

  // The pending record. REQUIRES: Lock() held.
  NET_CREATE_PARAMS* Pending() { return _pending.get(); }
  // Creates an empty pending record when there is none; false when that fails.
  bool EnsurePending();
  void DropPending() { _pending.reset(); }

  // Replaces the runtime host (tests), and forgets every registration, the
  // pending record, the start failure and the decimal point.
  void ResetForTesting(RuntimeHost host);

 private:
  DotNetInvoke();
  std::string LastAssemblyError() const;

  std::mutex _lock;
  std::unique_ptr<NET_CREATE_PARAMS> _pending;
  std::atomic<void*> _zelToNetDispose{nullptr};
  std::atomic<ExecFunctionFn> _execFunction{nullptr};
  std::atomic<GetLastErrorMessageFn> _getLastErrorMessage{nullptr};
  std::atomic<LoadEntityFn> _loadEntity{nullptr};
  std::atomic<LoadNameSpaceClassFn> _loadNameSpaceClass{nullptr};
  bool _startFailureReported = false;  // guarded by _lock
  RuntimeHost _host;
};

// Argument conversion with the extension record's check: E_FAIL when its
// third or fourth word is not 0.
win::HRESULT tableParamToVariant(win::VARIANT* argument, const util::ParamInfo& param,
                                 const util::ParamInfoEx& extension);

// Writes the results of ExecFunction back: by-reference arguments (type code
// above 0x4000) into their parameters, the last element into the return-value
// record (an object id as its client handle when `objectResult`).
void CopyResultsBack(std::span<util::ParamInfo> params, util::ReturnInfo& result, win::SAFEARRAY* results,
                     std::span<const int32_t> typeCodes, bool objectResult);

// The INVOKE reply: the result, and when it is not 0 every parameter and its
// extension record, the return-value record and the object flag.
void WriteInvokeResult(util::BufferWriter& writer, int32_t result, std::span<const util::ParamInfo> params,
                       std::span<const util::ParamInfoEx> extensions, const util::ReturnInfo& returnValue,
                       uint8_t objectFlag);

}  // namespace dotnetinvoke
