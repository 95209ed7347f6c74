/*
 * Routes paths below HKEY_LOCAL_MACHINE to the one registered provider of computed keys and
 * synthesizes the keys leading down to its roots. ReadComputedKey asks the owning provider first
 * and otherwise falls back to the way down; InRegistryOrder sorts and de-duplicates the names.
 */
#include "platform/registry/computedkeys.h"

#include <algorithm>
#include <atomic>

namespace win::reg {

namespace {

// Release on store and acquire on load let a reader that sees the pointer also see the provider
// fully built.
std::atomic<const ComputedKeyProvider*> g_machineProvider{nullptr};

// "" gives no names and "a\b" gives a and b; a trailing backslash adds no empty name.
std::vector<std::string_view> Names(std::string_view path) {
  std::vector<std::string_view> names;
  while (!path.empty()) {
    size_t slash = path.find('\\');
    names.push_back(path.substr(0, slash));
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  }
  return names;
}

}  // namespace

void SetMachineKeyProvider(const ComputedKeyProvider* provider) {
  g_machineProvider.store(provider, std::memory_order_release);
}

const ComputedKeyProvider* MachineKeyProvider() { return g_machineProvider.load(std::memory_order_acquire); }

const ComputedKeyProvider* OwnerOf(std::string_view path) {
  const ComputedKeyProvider* provider = MachineKeyProvider();
  return provider && provider->Owns(path) ? provider : nullptr;
}

std::vector<std::string> WayDown(std::string_view path) {
  std::vector<std::string> next;
  const ComputedKeyProvider* provider = MachineKeyProvider();
  if (!provider) return next;
  std::vector<std::string_view> names = Names(path);
  for (const std::string& root : provider->Roots()) {
    std::vector<std::string_view> rootNames = Names(root);
    // A root no deeper than the path cannot lie below it; a root equal to the path is owned, not
    // on the way down.
    if (rootNames.size() <= names.size()) continue;
    bool below = true;
    for (size_t i = 0; below && i < names.size(); ++i) below = FoldName(names[i]) == FoldName(rootNames[i]);
    // Example: root "Software\X\Printers" gives "Software" for "" and "X" for "Software"; roots
    // sharing a name add it twice.
    if (below) next.emplace_back(rootNames[names.size()]);
  }
  return next;
}

LSTATUS ReadComputedKey(std::string_view path, ComputedKey* key) {
  *key = {};
  if (const ComputedKeyProvider* provider = OwnerOf(path)) return provider->Read(path, key);
  key->subkeys = WayDown(path);
  // A way-down key carries sub-keys only, never values.
  if (key->subkeys.empty()) return ERROR_FILE_NOT_FOUND;
  return ERROR_SUCCESS;
}

std::vector<std::string> InRegistryOrder(std::vector<std::string> names) {
  std::vector<std::pair<std::string, std::string>> sorted;
  for (std::string& n : names) sorted.emplace_back(FoldName(n), std::move(n));
  auto byFold = [](const auto& a, const auto& b) { return a.first < b.first; };
  auto sameFold = [](const auto& a, const auto& b) { return a.first == b.first; };
  // stable_sort keeps the input order among equal folds, so unique keeps the first spelling: "b",
  // "A", "a" give "A", "b".
  std::stable_sort(sorted.begin(), sorted.end(), byFold);
  sorted.erase(std::unique(sorted.begin(), sorted.end(), sameFold), sorted.end());
  names.clear();
  for (auto& entry : sorted) names.push_back(std::move(entry.second));
  return names;
}

}  // namespace win::reg
