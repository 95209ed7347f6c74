// Keys of HKEY_LOCAL_MACHINE that another part of the platform layer
// computes instead of storing (the printer keys, from the spooler). Internal
// to the platform layer.
//
// The registry asks the provider about every path below HKEY_LOCAL_MACHINE
// that it opens. A path the provider owns never reaches the hive: its handle
// remembers the path and every read asks the provider again, so what the
// provider's source changes shows at once. Those keys are read-only: opening
// them for writing, writing values and creating or deleting keys answer 5.
//
// The keys on the way down to the provider's keys (HKEY_LOCAL_MACHINE\Software
// and so on) exist whether or not the hive stores them: where the hive has no
// row they open for reading, and their sub-keys include the way down.
//
// The provider registers itself when the library is loaded, so the registry
// does not depend on the part that computes the keys.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/registry/hive.h"

namespace win::reg {

struct ComputedKey {
  std::vector<std::string> subkeys;  // any order; the registry sorts them
  std::vector<std::pair<std::string, StoredValue>> values;  // in enumeration order
};

class ComputedKeyProvider {
 public:
  virtual ~ComputedKeyProvider() = default;
  // True when `path` (below HKEY_LOCAL_MACHINE, UTF-8, backslashes, no
  // leading or trailing backslash) is the provider's, whether or not it
  // names a key. Must be cheap: it is asked on every open.
  virtual bool Owns(std::string_view path) const = 0;
  // Reads the key at an owned path: 0, ERROR_FILE_NOT_FOUND when no key has
  // that path, or another status when the source cannot be read.
  virtual LSTATUS Read(std::string_view path, ComputedKey* key) const = 0;
  // The paths of the provider's top keys (each owned, none below another).
  virtual std::vector<std::string> Roots() const = 0;
};

// Sets the provider of HKEY_LOCAL_MACHINE (nullptr: none). The provider must
// outlive every registry call; thread-safe.
void SetMachineKeyProvider(const ComputedKeyProvider* provider);
const ComputedKeyProvider* MachineKeyProvider();

// For the handle layer; paths are below HKEY_LOCAL_MACHINE.
// The provider owning `path`, or nullptr.
const ComputedKeyProvider* OwnerOf(std::string_view path);
// The names of the keys below `path` that lead to the provider's top keys
// ("Software" for ""); empty when none does.
std::vector<std::string> WayDown(std::string_view path);
// Reads an owned key or a key on the way down; ERROR_FILE_NOT_FOUND when the
// path is neither.
LSTATUS ReadComputedKey(std::string_view path, ComputedKey* key);
// Sub-key names in the registry's order (case-insensitive); of a name listed
// twice the first spelling stays.
std::vector<std::string> InRegistryOrder(std::vector<std::string> names);

}  // namespace win::reg
