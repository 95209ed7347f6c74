// Process-wide tables of 32-bit handle ids.
//
// Every Windows handle of the platform layer (registry keys, GDI objects,
// global-memory blocks, printers) is an id from one of these tables, never a
// pointer, so the records that carry handles keep their 32-bit layouts and a
// handle that arrives from outside is always looked up, never trusted.
//
// Contract:
// - ids are in [first, 0x80000000); 0 is never an id;
// - an id is not reused until the table has wrapped around its whole range
//   (ids grow monotonically, so a stale id stays unknown for a long time);
// - Find returns a shared reference: an object found stays alive while the
//   caller holds it, even if another thread closes the handle meanwhile;
// - all operations are thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace win {

template <typename T>
class HandleTable {
 public:
  explicit HandleTable(uint32_t first = 1) : _first(first ? first : 1), _next(_first) {}

  // Stores the object and returns its new id; 0 when the table is full.
  uint32_t Add(std::shared_ptr<T> object) {
    std::lock_guard<std::mutex> guard(_lock);
    if (_objects.size() >= kLimit - _first) return 0;
    for (;;) {
      uint32_t id = _next++;
      if (_next >= kLimit) _next = _first;
      if (_objects.find(id) == _objects.end()) {
        _objects.emplace(id, std::move(object));
        return id;
      }
    }
  }

  std::shared_ptr<T> Find(uint32_t id) const {
    std::lock_guard<std::mutex> guard(_lock);
    auto it = _objects.find(id);
    return it == _objects.end() ? nullptr : it->second;
  }

  // Removes the id and returns what it held (none when unknown).
  std::shared_ptr<T> Remove(uint32_t id) {
    std::lock_guard<std::mutex> guard(_lock);
    auto it = _objects.find(id);
    if (it == _objects.end()) return nullptr;
    auto object = std::move(it->second);
    _objects.erase(it);
    return object;
  }

  size_t Size() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _objects.size();
  }

  // A snapshot of the ids in use, for clean-ups that walk the table.
  std::vector<uint32_t> Ids() const {
    std::lock_guard<std::mutex> guard(_lock);
    std::vector<uint32_t> ids;
    ids.reserve(_objects.size());
    for (const auto& entry : _objects) ids.push_back(entry.first);
    return ids;
  }

  static constexpr uint32_t kLimit = 0x80000000u;

 private:
  mutable std::mutex _lock;
  uint32_t _first;
  uint32_t _next;
  std::unordered_map<uint32_t, std::shared_ptr<T>> _objects;
};

}  // namespace win
