#include "protocol/dotnetinvoke/dotnet-invoke.h"

#include <unistd.h>

#include <cstring>
#include <new>
#include <vector>

#include "protocol/dotnetinvoke/clr-handle-offset.h"
#include "protocol/dotnetinvoke/clr-host.h"
#include "protocol/dotnetinvoke/cobol-variant.h"
#include "protocol/dotnetinvoke/task-thread.h"
#include "ui/application.h"
#include "util/log.h"

namespace dotnetinvoke {

namespace {

// Owners for the automation values of one call.
struct Bstr {
  explicit Bstr(std::string_view text) : value(win::SysAllocStringUtf8(text)) {}
  ~Bstr() { win::SysFreeString(value); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  win::BSTR value;
};

struct VariantArray {
  explicit VariantArray(uint32_t elements) : value(win::SafeArrayCreateVector(win::VT_VARIANT, 0, elements)) {}
  ~VariantArray() {
    if (win::SAFEARRAY* array = Release()) win::SafeArrayDestroy(array);
  }
  VariantArray(const VariantArray&) = delete;
  VariantArray& operator=(const VariantArray&) = delete;
  // Hands the array over, unlocked.
  win::SAFEARRAY* Release() {
    win::SAFEARRAY* array = value;
    while (array != nullptr && array->cLocks > 0) win::SafeArrayUnlock(array);
    value = nullptr;
    return array;
  }
  win::VARIANT* Elements() const { return value ? static_cast<win::VARIANT*>(value->pvData) : nullptr; }
  win::SAFEARRAY* value;
};

std::string_view WithoutAt(std::string_view name) {
  if (!name.empty() && name.front() == '@') name.remove_prefix(1);
  return name;
}

uint32_t InvokeFlags(uint32_t accessKind) {
  switch (accessKind & 0x7F) {
    case 1: return kInvokeMethod;
    case 2: return kInvokeSet;
    case 3: return kInvokeSetRef;
    case 4: return kInvokeGet;
    case 6: return kInvokeFieldGet;
    case 7: return kInvokeFieldSet;
    default: return 0;
  }
}

std::string_view MemberPrefix(uint32_t invokeFlags) {
  if (invokeFlags & kInvokeGet) return "get_";
  if (invokeFlags & (kInvokeSet | kInvokeSetRef)) return "set_";
  if (invokeFlags & kInvokeFieldGet) return "brannixfld_get_";
  if (invokeFlags & kInvokeFieldSet) return "brannixfld_set_";
  return "";
}

bool IsLogNetOp() {
  ui::Application* application = ui::GetApplication();
  return application != nullptr && application->IsLogNetOp();
}

RuntimeHost ClrRuntimeHost() {
  return RuntimeHost{
      [] { return ClrHost::Instance().IsStarted(); },
      [] { return ClrHost::Instance().Start(); },
      [](std::string_view assembly, std::string_view type, std::string_view method, std::string_view argument) {
        return ClrHost::Instance().InvokeStaticMethod(assembly, type, method, argument);
      },
      [] { return ClrHost::Instance().LastError(); },
  };
}

// The calling thread's companion: one for all its managed calls, so a
// failure's text is read on the thread that failed.
TaskThread& Companion() {
  thread_local TaskThread companion;
  return companion;
}

// Calls a function the helper assembly registered, on the calling thread's
// companion thread (made at its first call, ended when the calling thread
// ends). Entering managed code attaches a thread to the runtime for good, and
// the runtime stops every attached thread with a signal at each garbage
// collection: a worker that ran managed code itself would have its later
// library calls (a sleep, a read) cut short with EINTR. The caller waits, so
// the call may use its locals as if it ran there. `failed` when no companion
// can be made.
template <typename Result, typename Function, typename... Arguments>
Result CallManaged(Result failed, Function function, Arguments... arguments) {
  Result result = failed;
  Companion().Run([&] { result = function(arguments...); });
  return result;
}

}  // namespace

// ---- NET_CREATE_PARAMS ----

NET_CREATE_PARAMS::~NET_CREATE_PARAMS() { SetConstructorArguments(nullptr); }

void NET_CREATE_PARAMS::SetConstructorArguments(win::SAFEARRAY* arguments) {
  if (constructorArguments != nullptr) win::SafeArrayDestroy(constructorArguments);
  constructorArguments = arguments;
}

// ---- DotNetInvoke ----

DotNetInvoke::DotNetInvoke() : _host(ClrRuntimeHost()) {}

DotNetInvoke& DotNetInvoke::GetInstance() {
  static DotNetInvoke* instance = new DotNetInvoke();
  return *instance;
}

int32_t DotNetInvoke::Register(const char* name, void* function) {
  if (name == nullptr) return 1;
  std::string_view n(name);
  if (n == "LoadEntity") {
    _loadEntity.store(reinterpret_cast<LoadEntityFn>(function));
  } else if (n == "LoadNameSpaceClass") {
    _loadNameSpaceClass.store(reinterpret_cast<LoadNameSpaceClassFn>(function));
  } else if (n == "ExecFunction") {
    _execFunction.store(reinterpret_cast<ExecFunctionFn>(function));
  } else if (n == "ZelToNetDispose") {
    _zelToNetDispose.store(function);
  } else if (n == "GetLastErrorMessage") {
    _getLastErrorMessage.store(reinterpret_cast<GetLastErrorMessageFn>(function));
  } else {
    return 1;
  }
  return 0;
}

void DotNetInvoke::ResetForTesting(RuntimeHost host) {
  std::lock_guard guard(_lock);
  _host = std::move(host);
  _pending.reset();
  _zelToNetDispose = nullptr;
  _execFunction = nullptr;
  _getLastErrorMessage = nullptr;
  _loadEntity = nullptr;
  _loadNameSpaceClass = nullptr;
  _startFailureReported = false;
  SetDecimalPoint(',');
}

std::string DotNetInvoke::LastAssemblyError() const {
  GetLastErrorMessageFn function = _getLastErrorMessage.load();
  if (function == nullptr) return "";
  std::string copy;
  CallManaged(0, [&] {
    if (const char* text = function()) copy = text;
    return 0;
  });
  return copy;
}

bool DotNetInvoke::EnsurePending() {
  if (!_pending) _pending.reset(new (std::nothrow) NET_CREATE_PARAMS());
  return _pending != nullptr;
}

bool DotNetInvoke::ReadCreateParams(util::BufferReader& reader) {
  std::string first;
  reader.GetStringEx2(&first);
  if (first.empty()) {
    DropPending();
    return false;
  }
  if (!EnsurePending()) return false;
  _pending->strings[0] = std::move(first);
  for (size_t i = 1; i < _pending->strings.size(); ++i) {
    std::string text;
    reader.GetStringEx2(&text);  // an unreadable string is empty
    _pending->strings[i] = std::move(text);
  }
  uint32_t ignored = 0;
  reader.GetULong(&ignored);
  uint32_t number = 0;
  reader.GetULong(&number);
  _pending->number = number;
  return true;
}

int32_t DotNetInvoke::AObjectCreate(uint32_t* handle) {
  int32_t objectId = 0;
  int32_t result = LoadNetInterface(&objectId);
  if (result == 0) {
    // LoadClass empties both names once it succeeds.
    std::string nameSpace = _pending->strings[6];
    std::string className = _pending->strings[1];
    result = LoadClass(nameSpace, className);
    if (result == -4 && nameSpace == className) result = LoadClass("", className);
  }
  if (result != 0) {
    VNT_LOG_DEBUG("\n!!!failed\n");
    return win::E_FAIL;
  }
  *handle = ClrHandleOffset::Instance().ToHandle(objectId);
  return 0;
}

int32_t DotNetInvoke::LoadNetInterface(int32_t* objectId) {
  static constexpr size_t kEntityStrings[] = {0, 4, 7, 5, 8, 2, 3};
  bool failed = false;
  if (!_host.isStarted()) {
    win::HRESULT hr = _host.start();
    if (!win::FAILED(hr)) {
      std::string argument;
      if (IsLogNetOp()) {
        VNT_LOG_DEBUG("Dot Net Log Enabled");
        argument = ";log-" + std::to_string(static_cast<long>(getpid()));
      }
      hr = _host.invokeStaticMethod("Telmora", "Telmora.CLRControlModule", "StartUp", argument);
    }
    failed = win::FAILED(hr);
  }
  LoadEntityFn loadEntity = _loadEntity.load();
  if (failed || loadEntity == nullptr) {
    int32_t result = _startFailureReported ? kStartFailedAgain : kStartFailedFirst;
    _startFailureReported = true;
    VNT_LOG_DEBUG("There was a problem with one of the .NET support libraries.\n.NET assemblies cannot be loaded:\n%s",
                  _host.lastError().c_str());
    return result;
  }
  std::vector<std::unique_ptr<Bstr>> texts;
  for (size_t i : kEntityStrings) texts.push_back(std::make_unique<Bstr>(WithoutAt(_pending->strings[i])));
  int32_t result = CallManaged(win::E_OUTOFMEMORY, loadEntity, texts[0]->value, texts[1]->value, texts[2]->value,
                               texts[3]->value, texts[4]->value, texts[5]->value, texts[6]->value, objectId);
  if (result < 0) {
    VNT_LOG_DEBUG("%s", LastAssemblyError().c_str());
    return result;
  }
  return 0;
}

int32_t DotNetInvoke::LoadClass(std::string_view nameSpace, std::string_view className) {
  std::string qualified(className);
  if (!nameSpace.empty()) qualified = std::string(nameSpace) + "." + qualified;
  LoadNameSpaceClassFn loadNameSpaceClass = _loadNameSpaceClass.load();
  if (loadNameSpaceClass == nullptr) {
    VNT_LOG_DEBUG("LoadNameSpaceClassFuncPtr is null");
    return kNotRegistered;
  }
  VariantArray none(0);
  win::SAFEARRAY* arguments = _pending->constructorArguments ? _pending->constructorArguments : none.value;
  Bstr name(qualified);
  int32_t result = CallManaged(win::E_OUTOFMEMORY, loadNameSpaceClass, name.value, 0, 0, &arguments);
  if (result < 0) {
    VNT_LOG_DEBUG("%s", LastAssemblyError().c_str());
    return result;
  }
  // The assembly copied the arguments during the call.
  _pending->SetConstructorArguments(nullptr);
  _pending->strings[1].clear();
  _pending->strings[6].clear();
  _pending->state = kStateLoaded;
  return 0;
}

int32_t DotNetInvoke::InvokeMember(uint32_t accessKind, std::span<util::ParamInfo> params,
                                   std::span<const util::ParamInfoEx> extensions, uint32_t handle,
                                   util::ReturnInfo& result, std::string_view member, uint8_t* objectFlag) {
  *objectFlag = 0;
  if (accessKind == 0 || !(accessKind & kAccessNamed)) return 0;
  uint32_t invokeFlags = InvokeFlags(accessKind);
  int32_t objectId = ClrHandleOffset::Instance().ToObjectId(handle);
  return ExecNetFunc(objectId, member, invokeFlags, params, extensions, result) == 0 ? 1 : 0;
}

int32_t DotNetInvoke::ExecNetFunc(int32_t objectId, std::string_view member, uint32_t invokeFlags,
                                  std::span<util::ParamInfo> params, std::span<const util::ParamInfoEx> extensions,
                                  util::ReturnInfo& result) {
  const uint32_t count = static_cast<uint32_t>(params.size());
  std::string sent = std::string(MemberPrefix(invokeFlags)) + std::string(WithoutAt(member));
  Bstr memberName(sent);
  VariantArray arguments(count);
  VariantArray results(count + 1);
  if (arguments.value == nullptr || results.value == nullptr || memberName.value == nullptr) return win::E_OUTOFMEMORY;
  std::vector<int32_t> typeCodes(count);
  win::SafeArrayLock(arguments.value);
  win::SafeArrayLock(results.value);

  const ClrHandleOffset& offset = ClrHandleOffset::Instance();
  for (uint32_t i = 0; i < count; ++i) {
    uint16_t code = extensions[i].type;
    win::VARIANT& argument = arguments.Elements()[i];
    bool isObject = code == kTypeObject || code == kTypeObjectRef;
    argument.vt = isObject ? static_cast<win::VARTYPE>(win::VT_I4) : code;
    win::HRESULT hr = tableParamToVariant(&argument, params[i], extensions[i]);
    typeCodes[i] = code;
    if (isObject) {
      int32_t id = offset.ToObjectId(static_cast<uint32_t>(argument.lVal));
      win::VariantClear(&argument);
      argument.vt = win::VT_UI4;
      argument.ulVal = static_cast<uint32_t>(id);
    }
    if (win::FAILED(hr)) {
      VNT_LOG_DEBUG("tableParamToVariant failed");
      return hr;
    }
  }

  // Constructor arguments wait in the pending record for the next CREATE.
  if (member == "CTOR" && _pending && (_pending->state & kStateArguments)) {
    _pending->SetConstructorArguments(arguments.Release());
    return 0;
  }

  ExecFunctionFn execFunction = _execFunction.load();
  if (execFunction == nullptr) {
    VNT_LOG_DEBUG("ExecFunctionFuncPtr is null");
    return kNotRegistered;
  }
  int32_t called = CallManaged(win::E_OUTOFMEMORY, execFunction, objectId, memberName.value, &arguments.value,
                               typeCodes.data(), static_cast<int32_t>(count), &results.value);
  if (called < 0) {
    VNT_LOG_DEBUG("%s", LastAssemblyError().c_str());
    return called;
  }
  CopyResultsBack(params, result, results.value, typeCodes, called == 1);
  return 0;
}

// ---- Conversions of one call ----

win::HRESULT tableParamToVariant(win::VARIANT* argument, const util::ParamInfo& param,
                                 const util::ParamInfoEx& extension) {
  if (extension.reserved1 != 0 || extension.reserved2 != 0) return win::E_FAIL;
  return CobolItemToVariant(argument, param);
}

void CopyResultsBack(std::span<util::ParamInfo> params, util::ReturnInfo& result, win::SAFEARRAY* results,
                     std::span<const int32_t> typeCodes, bool objectResult) {
  if (results == nullptr || results->cDims != 1 || results->pvData == nullptr) return;
  const uint32_t count = results->rgsabound[0].cElements;
  auto* elements = static_cast<const win::VARIANT*>(results->pvData);
  for (uint32_t i = 0; i < count; ++i) {
    const win::VARIANT& element = elements[i];
    if (element.vt == win::VT_EMPTY) continue;
    if (i + 1 == count) {
      win::VARIANT value = element;  // a shallow view: VariantToCobolItem copies what it keeps
      if (value.vt != win::VT_BSTR && objectResult)
        value.lVal = static_cast<int32_t>(ClrHandleOffset::Instance().ToHandle(value.lVal));
      util::ParamInfo item;
      VariantToCobolItem(item, value, true);
      result.kind = item.kind == util::kKindFloat ? util::kReturnKindFloat
                    : item.kind == 16             ? 10
                                                  : static_cast<uint8_t>(item.kind);
      result.size = item.size;
      result.binary = std::move(item.binary);
      result.text = std::move(item.text);
      result.scale = item.scale;
      result.attr = item.attr;
      result.reserved = 0;
    } else if (i < params.size() && i < typeCodes.size() && typeCodes[i] > 0x4000) {
      VariantToCobolItem(params[i], element, false);
    }
  }
}

void WriteInvokeResult(util::BufferWriter& writer, int32_t result, std::span<const util::ParamInfo> params,
                       std::span<const util::ParamInfoEx> extensions, const util::ReturnInfo& returnValue,
                       uint8_t objectFlag) {
  writer.PutLong(result);
  if (result == 0) return;
  for (size_t i = 0; i < params.size(); ++i) {
    writer.SetParamInfo(params[i], 0);
    writer.SetParamInfoEx(extensions[i]);
  }
  writer.SetReturnInfo(returnValue);
  writer.PutUChar(objectFlag);
}

}  // namespace dotnetinvoke
