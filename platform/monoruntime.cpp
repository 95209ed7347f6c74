/*
 * Opens the Mono embedding library by name and fills a MonoRuntime table by dlsym, keeping each
 * loaded table for the life of the process. ClassLibraryRoot then locates the runtime's folder
 * from one of the resolved functions.
 */
#include "platform/monoruntime.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <map>
#include <memory>

#include "platform/lazylib.h"

namespace win {

namespace {

// Every name is tried even after a miss, but the error names only the first missing one.
bool ResolveAll(MonoRuntime& r, std::string* error) {
  LazyBinder bind(r.library);
  bind("mono_set_dirs", r.set_dirs);
  bind("mono_config_parse", r.config_parse);
  bind("mono_set_signal_chaining", r.set_signal_chaining);
  bind("mono_jit_init_version", r.jit_init_version);
  bind("mono_add_internal_call", r.add_internal_call);
  bind("mono_domain_assembly_open", r.domain_assembly_open);
  bind("mono_assembly_load_with_partial_name", r.assembly_load_with_partial_name);
  bind("mono_assembly_get_image", r.assembly_get_image);
  bind("mono_class_from_name", r.class_from_name);
  bind("mono_class_get_method_from_name", r.class_get_method_from_name);
  bind("mono_method_get_flags", r.method_get_flags);
  bind("mono_string_new", r.string_new);
  bind("mono_runtime_invoke", r.runtime_invoke);
  bind("mono_get_object_class", r.get_object_class);
  bind("mono_object_get_virtual_method", r.object_get_virtual_method);
  bind("mono_string_to_utf8", r.string_to_utf8);
  bind("mono_free", r.free);
  if (bind.Complete()) return true;
  if (error != nullptr) *error = std::string("the .NET runtime library has no function ") + bind.Missing();
  return false;
}

}  // namespace

const MonoRuntime* LoadMonoRuntime(std::string_view library, std::string* error) {
  static std::map<std::string, std::unique_ptr<MonoRuntime>, std::less<>> loaded;
  // std::less<> allows lookup by string_view. Only successful loads are stored, so a failed
  // library is tried again on the next call.
  if (const auto found = loaded.find(library); found != loaded.end()) return found->second.get();

  const std::string name(library);
  auto runtime = std::make_unique<MonoRuntime>();
  runtime->library = dlopen(name.c_str(), RTLD_NOW | RTLD_GLOBAL);
  if (runtime->library == nullptr) {
    if (error != nullptr) {
      // dlerror can answer null; the message then ends in "not found".
      const char* reason = dlerror();
      *error = "the .NET runtime library " + name + " cannot be loaded: " + (reason != nullptr ? reason : "not found");
    }
    return nullptr;
  }
  if (!ResolveAll(*runtime, error)) {
    dlclose(runtime->library);
    return nullptr;
  }
  return loaded.emplace(name, std::move(runtime)).first->second.get();
}

std::string ClassLibraryRoot(const MonoRuntime& runtime) {
  Dl_info info{};
  // dladdr on a resolved function names the file actually loaded, whatever name was passed in.
  if (dladdr(reinterpret_cast<void*>(runtime.jit_init_version), &info) == 0 || info.dli_fname == nullptr) return {};
  char resolved[PATH_MAX];
  // realpath follows symbolic links to the installed file; when it fails, dladdr's name is used as
  // is.
  std::string path = realpath(info.dli_fname, resolved) != nullptr ? resolved : info.dli_fname;
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  // A library directly in "/" answers "/", not an empty folder.
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace win
