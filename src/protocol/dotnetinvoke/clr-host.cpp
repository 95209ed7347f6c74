// The .NET host on Mono.
//
// Start() opens the runtime's library, checks that the 4.5 class library is
// installed (Mono ends the process when it is missing), installs the crash
// guard of the library-call service, switches Mono's signal chaining on (so
// the runtime sees faults first and passes those outside managed code on to
// the guard), initialises the runtime and registers the internal calls of the
// helper assembly. All of that, and every InvokeStaticMethod(), runs on one
// thread the host owns and keeps for the life of the process: the thread that
// initialised Mono is its main thread and must not end.
//
// Internal calls for the helper assembly (class Telmora.NativeHost); they run
// on whichever thread calls into managed code, attached to the runtime:
//   int NativeDlgtHandler(string name, IntPtr function)
//     -> dotnetinvoke::NativeDlgtHandler(UTF-8 name, function)
//   string HostPath(string clientPath) -> win::ToHostPath, null when it fails
//   void Log(string text) -> the program's log at debug level.
#include "protocol/dotnetinvoke/clr-host.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <optional>

#include "platform/crashguard.h"
#include "platform/hostpath.h"
#include "platform/winerror.h"
#include "platform/monoruntime.h"
#include "protocol/dotnetinvoke/native-dlgt-handler.h"
#include "protocol/dotnetinvoke/task-thread.h"
#include "runtime/library-path.h"
#include "util/log.h"

namespace dotnetinvoke {

namespace {

constexpr char kRuntimeVersion[] = "v4.0.30319";
constexpr char kDefaultLibrary[] = "libmonosgen-2.0.so.1";
// HRESULTs of the failures the runtime reports.
constexpr win::HRESULT kFileNotFound = static_cast<win::HRESULT>(0x80070002);
constexpr win::HRESULT kTypeLoad = static_cast<win::HRESULT>(0x80131522);
constexpr win::HRESULT kMissingMethod = static_cast<win::HRESULT>(0x80131513);
constexpr win::HRESULT kTargetInvocation = static_cast<win::HRESULT>(0x80131604);
constexpr size_t kMaxErrorLength = 255;

struct HostState {
  std::mutex startLock;  // Start() and InvokeStaticMethod()
  // Runs Mono's start and the static calls; never ended (the state is never
  // freed), as the thread that initialised Mono must not end.
  TaskThread thread;
  const win::MonoRuntime* mono = nullptr;
  win::MonoDomain* domain = nullptr;
  std::atomic<bool> started{false};
  mutable std::mutex errorLock;
  std::string lastError;
  std::string library = kDefaultLibrary;
  std::string classLibraryRoot;  // empty: beside the runtime's library
};

HostState& State() {
  static HostState* state = new HostState();
  return *state;
}

void SetError(std::string text) {
  if (text.size() > kMaxErrorLength) text.resize(kMaxErrorLength);
  std::lock_guard lock(State().errorLock);
  State().lastError = std::move(text);
}

std::string Format(const char* format, const std::string& text, win::HRESULT hr) {
  char line[kMaxErrorLength + 1];
  std::snprintf(line, sizeof line, format, text.c_str(), static_cast<unsigned>(hr));
  return line;
}

// A managed string's text; none for a null string or one Mono cannot convert.
std::optional<std::string> Utf8Of(win::MonoString* text) {
  const win::MonoRuntime& mono = *State().mono;
  char* utf8 = text != nullptr ? mono.string_to_utf8(text) : nullptr;
  if (utf8 == nullptr) return std::nullopt;
  std::string copy(utf8);
  mono.free(utf8);
  return copy;
}

int32_t RegisterFunction(win::MonoString* name, void* function) {
  const std::optional<std::string> text = Utf8Of(name);
  return text ? NativeDlgtHandler(text->c_str(), function) : 1;
}

win::MonoString* HostPathOf(win::MonoString* clientPath) {
  const std::optional<std::string> text = Utf8Of(clientPath);
  std::string hostPath;
  if (!text || win::ToHostPath(*text, &hostPath) != win::ERROR_SUCCESS) return nullptr;
  return State().mono->string_new(State().domain, hostPath.c_str());
}

void LogFromAssembly(win::MonoString* text) {
  if (const std::optional<std::string> line = Utf8Of(text))
    util::LogText(util::kLogDebug, "Telmora", "Telmora", 0, line->c_str());
}

// On the host thread.
win::HRESULT StartRuntime() {
  HostState& state = State();
  std::string error;
  const win::MonoRuntime* mono = win::LoadMonoRuntime(state.library, &error);
  if (mono == nullptr) {
    SetError(std::string(".NET runtime ") + kRuntimeVersion + " cannot be loaded: " + error + "\n");
    return win::E_FAIL;
  }
  const std::string root = state.classLibraryRoot.empty() ? win::ClassLibraryRoot(*mono) : state.classLibraryRoot;
  const std::string corlib = root + "/mono/4.5/mscorlib.dll";
  if (root.empty() || access(corlib.c_str(), R_OK) != 0) {
    SetError(std::string(".NET runtime ") + kRuntimeVersion + " cannot be loaded: its class library " + corlib +
             " is missing\n");
    return win::E_FAIL;
  }
  // The guard first, then chaining: Mono then handles faults in managed code
  // and passes the others on to the guard.
  win::InstallCrashGuard();
  mono->set_signal_chaining(1);
  mono->set_dirs(root.c_str(), "/etc");
  mono->config_parse(nullptr);
  state.mono = mono;
  state.domain = mono->jit_init_version("VntDesktop", kRuntimeVersion);
  if (state.domain == nullptr) {
    SetError(Format("CLR %s failed to start w/hr 0x%08x\n", kRuntimeVersion, win::E_FAIL));
    return win::E_FAIL;
  }
  mono->add_internal_call("Telmora.NativeHost::NativeDlgtHandler", reinterpret_cast<const void*>(&RegisterFunction));
  mono->add_internal_call("Telmora.NativeHost::HostPath", reinterpret_cast<const void*>(&HostPathOf));
  mono->add_internal_call("Telmora.NativeHost::Log", reinterpret_cast<const void*>(&LogFromAssembly));
  return win::S_OK;
}

// A path (absolute, or relative to the program's folder), or a name: the
// program's folder first, then the runtime's own assemblies.
win::MonoAssembly* OpenAssembly(const std::string& name) {
  HostState& state = State();
  const bool isPath = name.find('/') != std::string::npos || name.ends_with(".dll") || name.ends_with(".exe");
  std::string folder = rurRuntimeLibraryFolder();
  if (!folder.ends_with('/')) folder += '/';
  if (isPath) return state.mono->domain_assembly_open(state.domain, (name[0] == '/' ? name : folder + name).c_str());
  const std::string beside = folder + name + ".dll";
  if (access(beside.c_str(), R_OK) == 0) return state.mono->domain_assembly_open(state.domain, beside.c_str());
  int status = 0;
  return state.mono->assembly_load_with_partial_name(name.c_str(), &status);
}

// The exception's ToString(), run like any managed call (the runtime's own
// to-string helper does not switch the thread into managed mode).
std::string ExceptionText(win::MonoObject* exception) {
  const win::MonoRuntime& mono = *State().mono;
  win::MonoMethod* toString = mono.class_get_method_from_name(mono.get_object_class(), "ToString", 0);
  win::MonoMethod* method = toString != nullptr ? mono.object_get_virtual_method(exception, toString) : nullptr;
  win::MonoObject* nested = nullptr;
  auto* text = method != nullptr ? reinterpret_cast<win::MonoString*>(mono.runtime_invoke(method, exception, nullptr, &nested))
                                 : nullptr;
  if (text == nullptr || nested != nullptr) return "an exception that cannot be shown";
  return Utf8Of(text).value_or("");
}

// On the host thread, with the runtime started.
win::HRESULT InvokeStatic(const std::string& assemblyName, const std::string& typeName, const std::string& methodName,
                          const std::string& argument) {
  HostState& state = State();
  const win::MonoRuntime& mono = *state.mono;
  win::MonoAssembly* assembly = OpenAssembly(assemblyName);
  if (assembly == nullptr) {
    SetError("The assembly " + assemblyName + " cannot be loaded\n");
    return kFileNotFound;
  }
  const size_t dot = typeName.rfind('.');
  const std::string nameSpace = dot == std::string::npos ? "" : typeName.substr(0, dot);
  const std::string className = dot == std::string::npos ? typeName : typeName.substr(dot + 1);
  win::MonoClass* type = mono.class_from_name(mono.assembly_get_image(assembly), nameSpace.c_str(), className.c_str());
  if (type == nullptr) {
    SetError("The type " + typeName + " is not in the assembly " + assemblyName + "\n");
    return kTypeLoad;
  }
  win::MonoMethod* method = mono.class_get_method_from_name(type, methodName.c_str(), 1);
  uint32_t implementation = 0;
  const uint32_t flags = method != nullptr ? mono.method_get_flags(method, &implementation) : 0;
  if (method == nullptr || (flags & win::kMonoMethodStatic) == 0 ||
      (flags & win::kMonoMethodAccessMask) != win::kMonoMethodPublic) {
    SetError(Format("Failed to invoke %s w/hr 0x%08x\n", methodName, kMissingMethod));
    return kMissingMethod;
  }
  void* arguments[] = {mono.string_new(state.domain, argument.c_str())};
  win::MonoObject* exception = nullptr;
  mono.runtime_invoke(method, nullptr, arguments, &exception);
  if (exception != nullptr) {
    SetError(Format("Failed to invoke %s w/hr 0x%08x\n", methodName, kTargetInvocation) + ExceptionText(exception));
    return kTargetInvocation;
  }
  return win::S_OK;
}

}  // namespace

ClrHost& ClrHost::Instance() {
  static ClrHost* host = new ClrHost();
  return *host;
}

bool ClrHost::IsStarted() const { return State().started.load(); }

win::HRESULT ClrHost::Start() {
  HostState& state = State();
  std::lock_guard lock(state.startLock);
  if (state.started) return win::S_OK;
  SetError("");
  win::HRESULT result = win::E_FAIL;
  if (!state.thread.Run([&] { result = StartRuntime(); })) SetError("The .NET runtime's thread cannot be started\n");
  if (result >= 0) state.started = true;
  return result;
}

// The runtime cannot be stopped and started again: nothing to release.
void ClrHost::Release() {}

win::HRESULT ClrHost::InvokeStaticMethod(std::string_view assemblyName, std::string_view typeName,
                                         std::string_view methodName, std::string_view argument) {
  HostState& state = State();
  std::lock_guard lock(state.startLock);
  if (!state.started) {
    SetError("The .NET runtime is not started\n");
    return win::E_FAIL;
  }
  win::HRESULT result = win::E_FAIL;
  state.thread.Run([&] {
    result = InvokeStatic(std::string(assemblyName), std::string(typeName), std::string(methodName),
                          std::string(argument));
  });  // the thread exists: the start made it
  return result;
}

std::string ClrHost::LastError() const {
  std::lock_guard lock(State().errorLock);
  return State().lastError;
}

void ClrHost::SetRuntimeLocation(std::string library, std::string classLibraryRoot) {
  HostState& state = State();
  std::lock_guard lock(state.startLock);
  state.library = library.empty() ? kDefaultLibrary : std::move(library);
  state.classLibraryRoot = std::move(classLibraryRoot);
}

}  // namespace dotnetinvoke
