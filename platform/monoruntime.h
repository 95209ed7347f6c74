// The Mono runtime's embedding library, loaded at run time.
//
// The program needs no Mono headers or link-time library: the few embedding
// functions the .NET host uses are declared here with opaque types and
// resolved with dlsym from "libmonosgen-2.0.so.1".
//
// Contract:
// - LoadMonoRuntime(library) opens the library (RTLD_NOW | RTLD_GLOBAL) and
//   resolves every function below; on success it answers the table and keeps
//   the library open for the life of the process (a runtime is never
//   unloaded). On failure it answers null, closes what it opened and puts the
//   reason in *error. Loading the same library again answers the same table.
// - ClassLibraryRoot(runtime) is the folder the runtime's class libraries are
//   installed under (the folder of the loaded library: "<root>/mono/4.5" holds
//   the 4.5 profile); empty when unknown.
// - The table only resolves: which thread may call what is the embedding
//   API's rule (the runtime must be initialised first, and a thread must be
//   attached before it touches managed objects).
// - Not thread-safe: the .NET host loads it under its start lock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace win {

struct MonoDomain;
struct MonoAssembly;
struct MonoImage;
struct MonoClass;
struct MonoMethod;
struct MonoObject;
struct MonoString;
using mono_bool = int32_t;

struct MonoRuntime {
  void* library = nullptr;
  void (*set_dirs)(const char* assemblyDir, const char* configDir);
  void (*config_parse)(const char* fileName);
  void (*set_signal_chaining)(mono_bool enabled);
  MonoDomain* (*jit_init_version)(const char* domainName, const char* runtimeVersion);
  void (*add_internal_call)(const char* name, const void* function);
  MonoAssembly* (*domain_assembly_open)(MonoDomain* domain, const char* path);
  MonoAssembly* (*assembly_load_with_partial_name)(const char* name, int* status);
  MonoImage* (*assembly_get_image)(MonoAssembly* assembly);
  MonoClass* (*class_from_name)(MonoImage* image, const char* nameSpace, const char* name);
  MonoMethod* (*class_get_method_from_name)(MonoClass* type, const char* name, int parameterCount);
  uint32_t (*method_get_flags)(MonoMethod* method, uint32_t* implementationFlags);
  MonoString* (*string_new)(MonoDomain* domain, const char* utf8);
  MonoObject* (*runtime_invoke)(MonoMethod* method, void* target, void** arguments, MonoObject** exception);
  MonoClass* (*get_object_class)();
  MonoMethod* (*object_get_virtual_method)(MonoObject* object, MonoMethod* method);
  char* (*string_to_utf8)(MonoString* text);
  void (*free)(void* memory);
};

// Method attribute bits of method_get_flags.
constexpr uint32_t kMonoMethodAccessMask = 0x0007;
constexpr uint32_t kMonoMethodPublic = 0x0006;
constexpr uint32_t kMonoMethodStatic = 0x0010;

const MonoRuntime* LoadMonoRuntime(std::string_view library, std::string* error);
std::string ClassLibraryRoot(const MonoRuntime& runtime);

}  // namespace win
