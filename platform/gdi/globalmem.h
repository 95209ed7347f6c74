// Global-memory blocks (HGLOBAL): Windows-shaped movable memory that passes
// between our binaries by a 32-bit handle.
//
// Contract on Linux:
// - a handle is an id of one process-wide table; unknown ids are refused with
//   ERROR_INVALID_HANDLE (never dereferenced);
// - a block never moves while it is locked; GlobalReAlloc of a locked block
//   moves it only with GMEM_MOVEABLE, as on Windows;
// - GlobalLock of a 0-byte block gives nullptr, as for a discarded block;
// - all calls are thread-safe; the bytes themselves are the caller's to guard.
#pragma once

#include <cstddef>

#include "platform/gdi/gditypes.h"

namespace win {

enum : UINT {
  GMEM_FIXED = 0x0000,
  GMEM_MOVEABLE = 0x0002,
  GMEM_ZEROINIT = 0x0040,
  GHND = GMEM_MOVEABLE | GMEM_ZEROINIT,
  GPTR = GMEM_FIXED | GMEM_ZEROINIT,
  GMEM_LOCKCOUNT = 0x00FF,
};

// A new block of bytes (0 allowed); 0 with ERROR_NOT_ENOUGH_MEMORY on failure.
HGLOBAL GlobalAlloc(UINT flags, size_t bytes);
// Resizes; GMEM_ZEROINIT clears the grown part. 0 on failure (the block stays).
HGLOBAL GlobalReAlloc(HGLOBAL block, size_t bytes, UINT flags);
// Frees the block, locked or not. 0 on success, the handle when unknown.
HGLOBAL GlobalFree(HGLOBAL block);
// The block's first byte and one more lock; nullptr for an unknown handle or an empty block.
void* GlobalLock(HGLOBAL block);
// One lock less. TRUE while still locked; FALSE with ERROR_SUCCESS when it
// was the last lock, FALSE with ERROR_NOT_LOCKED (158) when it was not locked.
BOOL GlobalUnlock(HGLOBAL block);
// Size in bytes; 0 for an unknown handle (last error ERROR_INVALID_HANDLE).
size_t GlobalSize(HGLOBAL block);
// The lock count in the low byte; GMEM_INVALID_HANDLE (0x8000) when unknown.
UINT GlobalFlags(HGLOBAL block);
// The handle of the block whose first byte is `address`; 0 when none.
HGLOBAL GlobalHandle(const void* address);

// Our addition: the block that holds `address` anywhere inside it, and the
// number of bytes from `address` to the block's end, so that readers of a
// buffer handed over as a bare pointer stay inside it. 0 when none holds it.
HGLOBAL GlobalFindBlock(const void* address, size_t* bytesFromAddress);

// Number of live blocks (for leak checks in tests).
size_t GlobalBlockCount();

}  // namespace win
