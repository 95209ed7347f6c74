// System libraries opened at their first use instead of at start: what only
// some requests need (printing, sounds, downloads, TLS) stays out of every
// idle instance and out of its start-up.
//
// A library's functions are listed once as an X-macro; its table holds one
// pointer per function, typed after the library's own declaration, and is
// bound whole or not at all:
//
//   #define VNT_FOO_FUNCTIONS(X) X(foo_open) X(foo_close)
//   struct FooApi { VNT_FOO_FUNCTIONS(VNT_LAZY_MEMBER) };
//   const FooApi* Foo() {
//     static const FooApi* api = win::LoadLazyApi<FooApi>("libfoo.so.1", [](void* library, FooApi& table) {
//       bool bound = true;
//       VNT_FOO_FUNCTIONS(VNT_LAZY_BIND)
//       return bound;
//     });
//     return api;
//   }
//
// Code that calls a library by the library's own names declares it with
// VNT_LAZY_LIBRARY in a header and defines its loader with VNT_LAZY_LOADER
// (see platform/spooler/cupslibrary.h).
//
// Code that binds into a table of its own shape, or must say which function
// a library lacks, binds through a LazyBinder:
//
//   LazyBinder bind(library);
//   bind("foo_open", table.open);
//   bind("foo_close", table.close);
//   if (!bind.Complete()) Log("libfoo has no function %s", bind.Missing());
#pragma once

#include <dlfcn.h>

#include <type_traits>
#include <utility>

namespace win {

template <class Function>
bool BindLazyFunction(void* library, const char* name, Function*& slot) {
  slot = reinterpret_cast<Function*>(dlsym(library, name));
  return slot != nullptr;
}

// Binds symbols of one open library one by one and keeps the name of the
// first that is missing (its slot stays null), for an error that names it.
class LazyBinder {
 public:
  explicit LazyBinder(void* library) : _library(library) {}

  template <class Symbol>
  bool operator()(const char* name, Symbol*& slot) {
    if (BindLazyFunction(_library, name, slot)) return true;
    if (_missing == nullptr) _missing = name;
    return false;
  }

  bool Complete() const { return _missing == nullptr; }
  // The first name not found; null while every one was.
  const char* Missing() const { return _missing; }

 private:
  void* _library;
  const char* _missing = nullptr;
};

// Opens the library (by its file name, through the normal search) and binds
// a table that lives as long as the process; null when the library or one of
// its functions is missing. Call it once per table, from a static's
// initialiser. The library is never closed.
template <class Table, class Bind>
const Table* LoadLazyApi(const char* name, Bind bind) {
  void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return nullptr;
  static Table table;
  return bind(library, table) ? &table : nullptr;
}

// A callable standing in for one function of a table, for code that keeps
// calling the library's functions by their own names: declared in the
// caller's namespace under the function's name, it hides the library's
// declaration (and, being an object, keeps argument-dependent lookup from
// finding it). While the library cannot be loaded every call does nothing
// and answers zero (no object, no count, failure).
template <auto Load, auto Member>
struct LazyCall {
  template <class... Args>
  auto operator()(Args&&... args) const {
    using Result = decltype((Load()->*Member)(std::forward<Args>(args)...));
    const auto* api = Load();
    if (api == nullptr) {
      if constexpr (std::is_void_v<Result>) {
        return;
      } else {
        return Result{};
      }
    }
    return (api->*Member)(std::forward<Args>(args)...);
  }
};

}  // namespace win

#define VNT_LAZY_MEMBER(name) decltype(&::name) name = nullptr;
#define VNT_LAZY_BIND(name) bound = ::win::BindLazyFunction(library, #name, table.name) && bound;

// Inside a namespace: the table `Api` of a library's FUNCTIONS, its loader
// `Loader` (defined with VNT_LAZY_LOADER) and a LazyCall under each
// function's own name, so that the namespace's code calls the library as if
// it were linked. One such library per namespace.
#define VNT_LAZY_LIBRARY(Api, Loader, FUNCTIONS)     \
  struct Api {                                       \
    FUNCTIONS(VNT_LAZY_MEMBER)                       \
  };                                                 \
  const Api* Loader();                               \
  using LazyLibraryApi = Api;                        \
  inline constexpr auto LazyLibraryLoader = &Loader; \
  FUNCTIONS(VNT_LAZY_STAND_IN)
#define VNT_LAZY_STAND_IN(name) inline constexpr ::win::LazyCall<LazyLibraryLoader, &LazyLibraryApi::name> name{};

// Defines the loader of a VNT_LAZY_LIBRARY: the library `file` opened and
// its table bound whole at the first call; null when either fails.
#define VNT_LAZY_LOADER(Api, Loader, file, FUNCTIONS)                                            \
  const Api* Loader() {                                                                          \
    static const Api* const api = ::win::LoadLazyApi<Api>(file, [](void* library, Api& table) { \
      bool bound = true;                                                                         \
      FUNCTIONS(VNT_LAZY_BIND)                                                                   \
      return bound;                                                                              \
    });                                                                                          \
    return api;                                                                                  \
  }
