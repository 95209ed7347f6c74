#include "platform/registry/computedkeys.h"

#include <algorithm>
#include <atomic>

namespace win::reg {

namespace {

std::atomic<const ComputedKeyProvider*> g_machineProvider{nullptr};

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
    if (rootNames.size() <= names.size()) continue;
    bool below = true;
    for (size_t i = 0; below && i < names.size(); ++i) below = FoldName(names[i]) == FoldName(rootNames[i]);
    if (below) next.emplace_back(rootNames[names.size()]);
  }
  return next;
}

LSTATUS ReadComputedKey(std::string_view path, ComputedKey* key) {
  *key = {};
  if (const ComputedKeyProvider* provider = OwnerOf(path)) return provider->Read(path, key);
  key->subkeys = WayDown(path);
  return key->subkeys.empty() ? static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND) : ERROR_SUCCESS;
}

LSTATUS SubKeyAt(std::vector<std::string> names, DWORD index, std::string* name) {
  std::vector<std::pair<std::string, std::string>> sorted;
  for (std::string& n : names) sorted.emplace_back(FoldName(n), std::move(n));
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  sorted.erase(std::unique(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
               sorted.end());
  if (index >= sorted.size()) return ERROR_NO_MORE_ITEMS;
  *name = std::move(sorted[index].second);
  return ERROR_SUCCESS;
}

}  // namespace win::reg
