#include "call-function.h"

#include <dlfcn.h>
#include <ffi.h>
#include <link.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <list>
#include <map>
#include <mutex>

#include "platform/crashguard.h"
#include "platform/winerror.h"
#include "runtime/library-path.h"
#include "util/buffer.h"
#include "util/log.h"
#include "win/process.h"

namespace {

enum class KindClass { kSigned, kUnsigned, kFloat, kRaw };

KindClass ClassOf(uint16_t kind) {
  switch (kind) {
    case 13: return KindClass::kSigned;
    case 14: return KindClass::kUnsigned;
    case 15:
    case 23: return KindClass::kFloat;
    default: return KindClass::kRaw;
  }
}

bool ValidSize(KindClass kindClass, uint32_t size) {
  switch (kindClass) {
    case KindClass::kSigned:
    case KindClass::kUnsigned: return size == 0 || size == 1 || size == 2 || size == 4;
    case KindClass::kFloat: return size == 4 || size == 8;
    case KindClass::kRaw: return true;
  }
  return false;
}

// ---- the library list ----

struct LoadedLibrary {
  std::string name;  // as the client named it (its convention suffix cut)
  int convention = kConventionNone;
  int references = 0;
  void* module = nullptr;
  std::map<std::string, void*, std::less<>> functions;
};

std::mutex g_listLock;
std::list<LoadedLibrary> g_libraries;  // newest first; entries never move

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view WithoutDll(std::string_view name) {
  if (name.size() >= 4) {
    std::string_view tail = name.substr(name.size() - 4);
    if (tail[0] == '.' && Lower(tail[1]) == 'd' && Lower(tail[2]) == 'l' && Lower(tail[3]) == 'l')
      return name.substr(0, name.size() - 4);
  }
  return name;
}

// Whole names, without regard to case, with or without a ".dll".
bool SameLibrary(std::string_view a, std::string_view b) {
  a = WithoutDll(a);
  b = WithoutDll(b);
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// The address of `name` when the library itself exports it (dlsym would also
// find the exports of the libraries it depends on).
void* OwnExport(void* module, const std::string& name) {
  dlerror();
  void* address = dlsym(module, name.c_str());
  if (!address) return nullptr;
  struct link_map* own = nullptr;
  struct link_map* found = nullptr;
  Dl_info info;
  if (dlinfo(module, RTLD_DI_LINKMAP, &own) != 0 ||
      dladdr1(address, &info, reinterpret_cast<void**>(&found), RTLD_DL_LINKMAP) == 0 || own != found) {
    return nullptr;
  }
  return address;
}

// The first load of a library file runs its initialisers, which no guard
// can cover: leaving a faulting initialiser by a jump would leave the
// loader's lock held. So the candidates are loaded first by VntLibraryCheck,
// a process of its own, in the same order: true when it died of a signal.
// A check that merely fails to load them (say, a symbol only this process
// provides) or cannot run stops nothing.
bool InitialiserFaults(std::span<const std::string> candidates) {
  std::vector<std::string> argv{rurLibraryCheckProgram()};
  argv.insert(argv.end(), candidates.begin(), candidates.end());
  pid_t pid = win::SpawnDetached(argv);
  if (pid < 0) {
    VNT_LOG_WARNING("Library check '%s' not started (errno %d)", argv[0].c_str(), errno);
    return false;
  }
  int status = 0;
  if (!win::WaitForExit(pid, &status) || !WIFSIGNALED(status)) return false;
  VNT_LOG_WARNING("Library '%s' not loaded: loading it ended its check with signal %d", candidates.front().c_str(),
                  WTERMSIG(status));
  return true;
}

// The module of a library name, or none (*faulted: its initialiser faulted
// in the check, so it was not loaded). A name without a file name is none:
// the loader would give back the program itself.
void* OpenLibrary(const std::string& name, bool* faulted) {
  *faulted = false;
  std::vector<std::string> candidates;
  if (name.find('/') != std::string::npos) {
    candidates.push_back(name);
  } else {
    std::string base(WithoutDll(name));
    if (base.empty()) return nullptr;
    std::string folder = rurRuntimeLibraryFolder();
    if (!folder.empty() && folder.back() != '/') folder += '/';
    for (const std::string& prefix : {folder, std::string()}) {
      candidates.push_back(prefix + base);
      candidates.push_back(prefix + "lib" + base + ".so");
      candidates.push_back(prefix + base + ".so");
    }
  }
  bool checked = false;
  for (size_t i = 0; i < candidates.size(); ++i) {
    const std::string& candidate = candidates[i];
    // A file this process has loaded already runs no initialiser again.
    if (void* module = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD)) return module;
    if (!checked) {
      checked = true;
      if (InitialiserFaults(std::span(candidates).subspan(i))) {
        *faulted = true;
        return nullptr;
      }
    }
    if (void* module = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL)) return module;
    VNT_LOG_DEBUG("\tnot loaded as '%s': %s", candidate.c_str(), dlerror());
  }
  return nullptr;
}

// One argument of the call: its libffi type and the storage it is read from.
union ArgSlot {
  int8_t s8;
  uint8_t u8;
  int16_t s16;
  uint16_t u16;
  int32_t s32;
  uint32_t u32;
  int64_t s64;
  float f;
  double d;
  void* pointer;
};

template <typename T>
T HostValue(const std::vector<uint8_t>& value) {
  T out{};
  std::memcpy(&out, value.data(), std::min(sizeof out, value.size()));
  return out;
}

// The by-value argument of a parameter without a reference block: false when
// it gives no argument word (sizes that have no machine type).
bool ByValueArgument(const CallParam& param, ffi_type** type, ArgSlot* slot) {
  KindClass kindClass = ClassOf(param.kind);
  if (kindClass == KindClass::kFloat) {
    if (param.size == 4) *type = &ffi_type_float, slot->f = HostValue<float>(param.value);
    else *type = &ffi_type_double, slot->d = HostValue<double>(param.value);
    return true;
  }
  bool isUnsigned = kindClass == KindClass::kUnsigned;
  switch (param.size) {
    case 1:
      if (isUnsigned) *type = &ffi_type_uint8, slot->u8 = HostValue<uint8_t>(param.value);
      else *type = &ffi_type_sint8, slot->s8 = HostValue<int8_t>(param.value);
      return true;
    case 2:
      if (isUnsigned) *type = &ffi_type_uint16, slot->u16 = HostValue<uint16_t>(param.value);
      else *type = &ffi_type_sint16, slot->s16 = HostValue<int16_t>(param.value);
      return true;
    case 4:
      if (isUnsigned) *type = &ffi_type_uint32, slot->u32 = HostValue<uint32_t>(param.value);
      else *type = &ffi_type_sint32, slot->s32 = HostValue<int32_t>(param.value);
      return true;
    case 8:
      *type = &ffi_type_sint64, slot->s64 = HostValue<int64_t>(param.value);
      return true;
    default:
      return false;
  }
}

bool GivesWord(const CallParam& param) {
  if (param.mode != kCallByValue || param.refLength != 0) return true;
  ffi_type* type;
  ArgSlot slot;
  return ByValueArgument(param, &type, &slot);
}

const char* ConventionName(int convention) {
  return convention == kConventionStdcall ? "stdcall" : convention == kConventionCdecl ? "cdecl" : "default";
}

}  // namespace

int ParseCallConvention(std::string_view suffix) {
  if (suffix.size() >= 2 && suffix[0] == '_' && suffix[1] == '_') {
    char c = suffix.size() > 2 ? suffix[2] : '\0';
    if (c == 'C' || c == 'c') return kConventionCdecl;
    if (c == 'S' || c == 's') return kConventionStdcall;
    return kConventionNone;
  }
  char c = suffix.empty() ? '\0' : suffix[0];
  if (c == '\0' || c == '1' || c == 'W' || c == 'w') return kConventionStdcall;
  if (c == '0' || c == 'S' || c == 's') return kConventionCdecl;
  return kConventionNone;
}

bool ReadCallParam(util::BufferReader& reader, CallParam& param, uint32_t& holderBudget) {
  CallParam read;
  if (!reader.GetULong(&read.refLength) || !reader.GetULong(&read.size) || !reader.GetUShort(&read.kind) ||
      !reader.GetUChar(&read.attr) || !reader.GetUChar(&read.scale)) {
    param = {};
    return false;
  }
  bool ok;
  if (read.refLength != 0) {
    // The item holds the block's address; its size is not on the wire, so it
    // is bounded here before anything is allocated.
    ok = read.size >= 4 && read.size <= kMaxCallHolder && read.size <= holderBudget &&
         reader.GetBytes(read.refLength, &read.block);
    if (ok) holderBudget -= read.size;
  } else {
    KindClass kindClass = ClassOf(read.kind);
    ok = ValidSize(kindClass, read.size);
    if (ok && read.size != 0) {
      if (kindClass == KindClass::kRaw) {
        ok = reader.GetBytes(read.size, &read.value);
      } else {
        uint64_t bits = 0;
        ok = reader.GetValue(read.size, &bits);
        if (ok) {
          read.value.resize(read.size);
          if (read.size == 1) read.value[0] = static_cast<uint8_t>(bits);
          else if (read.size == 2) { uint16_t v = static_cast<uint16_t>(bits); std::memcpy(read.value.data(), &v, 2); }
          else if (read.size == 4) { uint32_t v = static_cast<uint32_t>(bits); std::memcpy(read.value.data(), &v, 4); }
          else std::memcpy(read.value.data(), &bits, 8);
        }
      }
    }
  }
  ok = ok && reader.GetUShort(&read.mode);
  param = ok ? std::move(read) : CallParam{};
  return ok;
}

void WriteCallParam(util::BufferWriter& writer, const CallParam& param) {
  writer.PutULong(param.refLength);
  writer.PutULong(param.size);
  writer.PutUShort(param.kind);
  writer.PutUChar(param.attr);
  writer.PutUChar(param.scale);
  if (param.refLength != 0) {
    // The holder as the function left it, but for the block's address, which
    // means nothing to the client.
    std::vector<uint8_t> holder(param.size, 0);
    for (size_t i = sizeof(void*); i < holder.size() && i < param.value.size(); ++i) holder[i] = param.value[i];
    writer.PutBytes(holder);
    writer.PutBytes(param.block);
  } else if (ClassOf(param.kind) == KindClass::kRaw) {
    writer.PutBytes(param.value);
  } else if (param.size != 0) {
    uint64_t bits = 0;
    std::memcpy(&bits, param.value.data(), std::min<size_t>(param.value.size(), 8));  // host order, little-endian
    writer.PutValue(bits, param.size);
  }
  writer.PutUShort(param.mode);
}

int32_t CallFunction(void* address, int convention, std::span<CallParam> params, int32_t* ret, uint32_t* err) {
  size_t words = 0;
  for (const CallParam& param : params) words += GivesWord(param) ? 1 : 0;
  if (words > kMaxCallWords) {
    *err = win::GetLastError();
    return kCallTooManyWords;
  }

  std::vector<ffi_type*> types;
  std::vector<ArgSlot> slots(words);
  std::vector<void*> values;
  for (CallParam& param : params) {
    ffi_type* type = &ffi_type_pointer;
    ArgSlot slot{};
    if (param.refLength != 0) {
      // The holder of a reference block: an item of `size` bytes (at least a
      // pointer's) beginning with the block's address; the function may
      // write the rest of it too.
      std::vector<uint8_t>& holder = param.value;
      holder.assign(std::max<size_t>(param.size, sizeof(void*)), 0);
      void* blockAddress = param.block.data();
      std::memcpy(holder.data(), &blockAddress, sizeof blockAddress);
      slot.pointer = param.mode == kCallByValue ? blockAddress : holder.data();
    } else if (param.mode != kCallByValue) {
      slot.pointer = param.size ? param.value.data() : nullptr;
    } else if (!ByValueArgument(param, &type, &slot)) {
      continue;
    }
    slots[types.size()] = slot;
    values.push_back(&slots[types.size()]);
    types.push_back(type);
  }

  ffi_cif cif;
  if (ffi_prep_cif(&cif, FFI_DEFAULT_ABI, static_cast<unsigned>(types.size()), &ffi_type_sint32, types.data()) !=
      FFI_OK) {
    *err = win::ERROR_INVALID_PARAMETER;
    return kCallFailed;
  }
  VNT_LOG_DEBUG("\tcalling with %zu argument(s), %s convention", types.size(), ConventionName(convention));

  // The function may report through errno or, when it uses our platform
  // layer, through the last error; both start clear.
  ffi_arg result = 0;
  int errnoAfter = 0;
  uint32_t lastErrorAfter = 0;
  auto call = [&] {
    win::SetLastError(0);
    errno = 0;
    ffi_call(&cif, FFI_FN(address), &result, values.data());
    errnoAfter = errno;
    lastErrorAfter = win::GetLastError();
  };
  if (!win::GuardedCall(call)) {
    *ret = 0;
    *err = win::ERROR_NOACCESS;
    return kCallFailed;
  }
  *ret = static_cast<int32_t>(result);
  *err = lastErrorAfter != 0 ? lastErrorAfter : win::ErrnoToWinError(errnoAfter);

  // The block may have been changed through the holder's address.
  return kCallDone;
}

int32_t func_call(std::string_view requested, std::span<CallParam> params, int32_t* ret, uint32_t* err,
                  uint32_t parent, int defaultConvention) {
  *err = 0;
  *ret = 0;
  std::string name(requested);
  int suffixConvention = kConventionNone;
  if (size_t at = name.rfind('@'); at != std::string::npos) {
    suffixConvention = ParseCallConvention(std::string_view(name).substr(at + 1));
    if (suffixConvention != kConventionNone) name.resize(at);
    std::string_view suffix = requested.substr(at);
    VNT_LOG_DEBUG("\tconvention suffix '%.*s': %s, called as '%s'", static_cast<int>(suffix.size()), suffix.data(),
                  ConventionName(suffixConvention), name.c_str());
  }

  void* address = nullptr;
  int libraryConvention = kConventionNone;
  std::string libraryName;
  {
    std::lock_guard<std::mutex> guard(g_listLock);
    for (LoadedLibrary& library : g_libraries) {
      if (SameLibrary(name, library.name)) {
        ++library.references;
        VNT_LOG_DEBUG("Library '%s' already loaded", library.name.c_str());
        return kCallDone;
      }
      auto found = library.functions.find(name);
      if (found == library.functions.end()) {
        void* own = OwnExport(library.module, name);
        if (!own) continue;
        found = library.functions.emplace(name, own).first;
      }
      address = found->second;
      libraryConvention = library.convention;
      libraryName = library.name;
      break;
    }
  }

  if (address) {
    if (name == "ZelBenchPrintExecWBPreview" || name == "ZelBenchPrintExecWBPrint") {
      CallParam handle;
      handle.size = 4;
      handle.kind = 14;
      handle.mode = kCallByValue;
      handle.value.resize(4);
      std::memcpy(handle.value.data(), &parent, 4);
      int32_t ownRet = 0;
      uint32_t ownErr = 0;
      func_call("setParentHandle", std::span<CallParam>(&handle, 1), &ownRet, &ownErr, parent, defaultConvention);
    }
    int convention = suffixConvention != kConventionNone ? suffixConvention
                     : libraryConvention != kConventionNone ? libraryConvention
                                                            : defaultConvention;
    int32_t result = CallFunction(address, convention, params, ret, err);
    VNT_LOG_DEBUG("Function '%s' found in '%s': retCode: %d", name.c_str(), libraryName.c_str(), result);
    return result;
  }

  bool faulted = false;
  void* module = OpenLibrary(name, &faulted);
  if (!module) {
    if (faulted) *err = win::ERROR_NOACCESS;
    return kCallFailed;
  }
  std::lock_guard<std::mutex> guard(g_listLock);
  LoadedLibrary& library = g_libraries.emplace_front();
  library.name = name;
  library.convention = suffixConvention;
  library.module = module;
  VNT_LOG_DEBUG("Library '%s' loaded", name.c_str());
  return kCallDone;
}

int ReleaseLibrary(std::string_view name, bool all) {
  int result = -1;
  std::lock_guard<std::mutex> guard(g_listLock);
  for (auto it = g_libraries.begin(); it != g_libraries.end();) {
    if (!all && !SameLibrary(name, it->name)) {
      ++it;
      continue;
    }
    result = 1;
    // The module stays loaded: addresses handed out earlier stay valid.
    if (--it->references < 0) it = g_libraries.erase(it);
    else ++it;
    if (!all) break;
  }
  return result;
}
