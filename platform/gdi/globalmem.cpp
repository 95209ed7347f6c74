/*
 * Keeps Windows-style global memory blocks in one process-wide table. Each block is a malloc'd
 * byte range with its size and lock count, held by shared_ptr under an HGLOBAL id. Its start
 * address is also indexed in a map, so a pointer can be turned back into a handle. Every call
 * except GlobalBlockCount takes the table's mutex, finds the block by id (mostly through
 * WithBlock) and answers an unknown id with ERROR_INVALID_HANDLE. Whenever a block's bytes change,
 * the address index is updated under that same lock.
 */
#include "platform/gdi/globalmem.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/handletable.h"
#include "platform/winerror.h"

namespace win {

namespace {

constexpr uint32_t kErrorNotLocked = 158;
constexpr UINT kInvalidHandleFlag = 0x8000;

struct Block {
  uint8_t* bytes = nullptr;  // malloc'd; nullptr for 0 bytes
  size_t size = 0;
  // Stops at GMEM_LOCKCOUNT in GlobalLock; GlobalFlags reports it in the low byte.
  UINT lockCount = 0;
  // The bytes go with the Block itself, so they are freed when the last shared_ptr to it is
  // released, not at the moment of removal from the table.
  ~Block() { std::free(bytes); }
};

// The blocks by handle and, for GlobalHandle / GlobalFindBlock, by address.
// One mutex guards both the address map and the lock counts.
struct GlobalTable {
  HandleTable<Block> handles{0x20000000};
  std::mutex lock;
  std::map<uintptr_t, HGLOBAL> byAddress;

  void Index(HGLOBAL id, const Block& block) {
    // Empty blocks have no address and so are never indexed; GlobalHandle and GlobalFindBlock
    // cannot find them.
    if (block.bytes) byAddress[reinterpret_cast<uintptr_t>(block.bytes)] = id;
  }
  void Unindex(const Block& block) {
    if (block.bytes) byAddress.erase(reinterpret_cast<uintptr_t>(block.bytes));
  }
};

GlobalTable& Table() {
  // Never deleted, so calls made during static destruction still find a live table.
  static GlobalTable* table = new GlobalTable;  // lives as long as the process
  return *table;
}

// Runs use(table, block) under the table's lock, or answers `failure` with
// ERROR_INVALID_HANDLE for an unknown handle.
template <typename T, typename Use>
T WithBlock(HGLOBAL id, T failure, Use use) {
  GlobalTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  auto block = table.handles.Find(id);
  if (!block) {
    SetLastError(ERROR_INVALID_HANDLE);
    return failure;
  }
  return use(table, *block);
}

uint8_t* AllocateBytes(size_t bytes, bool zero) {
  // Zero bytes give nullptr without touching the allocator; GlobalAlloc treats that as success
  // because it checks bytes before the pointer.
  if (bytes == 0) return nullptr;
  return static_cast<uint8_t*>(zero ? std::calloc(1, bytes) : std::malloc(bytes));
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, size_t bytes) {
  auto block = std::make_shared<Block>();
  // GMEM_ZEROINIT selects calloc; no other flag, GMEM_MOVEABLE included, changes the allocation.
  block->bytes = AllocateBytes(bytes, flags & GMEM_ZEROINIT);
  if (bytes && !block->bytes) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  block->size = bytes;
  GlobalTable& table = Table();
  // The bytes are allocated before the lock is taken, so the mutex covers only the table update.
  std::lock_guard<std::mutex> guard(table.lock);
  HGLOBAL id = table.handles.Add(block);
  if (!id) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  table.Index(id, *block);
  return id;
}

HGLOBAL GlobalReAlloc(HGLOBAL id, size_t bytes, UINT flags) {
  return WithBlock(id, HGLOBAL(0), [&](GlobalTable& table, Block& block) -> HGLOBAL {
    // Same size returns the handle untouched, even for a locked block, and GMEM_ZEROINIT has
    // nothing to clear.
    if (bytes == block.size) return id;
    bool mayMove = block.lockCount == 0 || (flags & GMEM_MOVEABLE);
    // A locked block without GMEM_MOVEABLE may only shrink; e.g. lockCount 1, size 100, request
    // 200 without GMEM_MOVEABLE fails and the block keeps its 100 bytes.
    if (!mayMove && bytes > block.size) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
    uint8_t* moved = nullptr;
    if (bytes) {
      moved = static_cast<uint8_t*>(std::realloc(block.bytes, bytes));
      // realloc leaves the old bytes in place on failure, so returning here keeps the block as it
      // was.
      if (!moved) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
      }
      // Only the grown tail is cleared: growing from 10 to 16 bytes with GMEM_ZEROINIT zeroes
      // bytes 10 to 15.
      if ((flags & GMEM_ZEROINIT) && bytes > block.size) std::memset(moved + block.size, 0, bytes - block.size);
    } else {
      // Resizing to zero frees the bytes but keeps the handle, now an empty block whose GlobalLock
      // gives nullptr.
      std::free(block.bytes);
    }
    // The old address leaves the index before the new one is added, since realloc may return the
    // same address or a different one.
    table.Unindex(block);
    block.bytes = moved;
    block.size = bytes;
    table.Index(id, block);
    return id;
  });
}

HGLOBAL GlobalFree(HGLOBAL id) {
  GlobalTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  // The lock count is not checked; a locked block is removed like any other.
  auto block = table.handles.Remove(id);
  if (!block) {
    SetLastError(ERROR_INVALID_HANDLE);
    return id;
  }
  table.Unindex(*block);
  return 0;
}

void* GlobalLock(HGLOBAL id) {
  return WithBlock(id, static_cast<void*>(nullptr), [](GlobalTable&, Block& block) -> void* {
    if (!block.bytes) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);  // what Windows reports for a discarded block
      return nullptr;
    }
    // The count stops at GMEM_LOCKCOUNT (255); further locks still return the bytes.
    if (block.lockCount < GMEM_LOCKCOUNT) ++block.lockCount;
    return block.bytes;
  });
}

BOOL GlobalUnlock(HGLOBAL id) {
  return WithBlock(id, FALSE, [](GlobalTable&, Block& block) -> BOOL {
    if (block.lockCount == 0) {
      SetLastError(kErrorNotLocked);
      return FALSE;
    }
    // Releasing the last lock returns FALSE like the not-locked case; only the last error,
    // ERROR_SUCCESS or 158, tells them apart.
    if (--block.lockCount == 0) {
      SetLastError(ERROR_SUCCESS);
      return FALSE;
    }
    return TRUE;
  });
}

size_t GlobalSize(HGLOBAL id) {
  return WithBlock(id, size_t(0), [](GlobalTable&, Block& block) { return block.size; });
}

UINT GlobalFlags(HGLOBAL id) {
  return WithBlock(id, UINT(kInvalidHandleFlag), [](GlobalTable&, Block& block) { return block.lockCount & GMEM_LOCKCOUNT; });
}

HGLOBAL GlobalHandle(const void* address) {
  GlobalTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  auto it = table.byAddress.find(reinterpret_cast<uintptr_t>(address));
  if (it == table.byAddress.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return it->second;
}

HGLOBAL GlobalFindBlock(const void* address, size_t* bytesFromAddress) {
  GlobalTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  uintptr_t at = reinterpret_cast<uintptr_t>(address);
  // upper_bound finds the first block starting after the address; stepping back gives the last
  // start at or before it, the only block that can hold it. E.g. blocks at 1000 (64 bytes) and
  // 2000: address 1010 picks 1000, offset 10 < 64, and 54 bytes remain.
  auto it = table.byAddress.upper_bound(at);
  // A null address, or one below every block start, matches nothing.
  if (address && it != table.byAddress.begin()) {
    --it;
    auto block = table.handles.Find(it->second);
    if (block && at - it->first < block->size) {
      if (bytesFromAddress) *bytesFromAddress = block->size - (at - it->first);
      return it->second;
    }
  }
  if (bytesFromAddress) *bytesFromAddress = 0;
  SetLastError(ERROR_INVALID_HANDLE);
  return 0;
}

// Reads the count without taking the table's mutex.
size_t GlobalBlockCount() { return Table().handles.Size(); }

}  // namespace win
