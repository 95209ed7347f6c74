/*
 * Tests the global-memory layer: allocating, locking, sizing, growing and freeing blocks, finding
 * a block from any pointer inside it, and refusing freed or made-up handles. GlobalBlockCount is
 * compared before and after to show that no block is left behind.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/gdi/globalmem.h"
#include "platform/winerror.h"

using namespace win;

namespace {

TEST(GlobalMemory, LockSizeReallocAndFree) {
  size_t before = GlobalBlockCount();
  HGLOBAL block = GlobalAlloc(GHND, 16);
  ASSERT_NE(block, 0u);
  EXPECT_EQ(GlobalSize(block), 16u);
  auto* bytes = static_cast<uint8_t*>(GlobalLock(block));
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(bytes[15], 0);  // zero-filled
  // One GlobalLock leaves a lock count of one, which GlobalFlags reports.
  EXPECT_EQ(GlobalFlags(block), 1u);
  EXPECT_EQ(GlobalHandle(bytes), block);
  size_t left = 0;
  EXPECT_EQ(GlobalFindBlock(bytes + 10, &left), block);
  // The pointer is 10 bytes into a 16-byte block, so 16 - 10 = 6 bytes remain.
  EXPECT_EQ(left, 6u);
  EXPECT_EQ(GlobalFindBlock(bytes + 16, &left), 0u);  // one past the end
  std::memset(bytes, 0xAB, 16);

  // Locked and not movable: only shrinks in place.
  EXPECT_EQ(GlobalReAlloc(block, 4096, 0), 0u);
  // The first unlock drops the count to zero, so FALSE here paired with ERROR_SUCCESS means "now
  // unlocked", not failure.
  EXPECT_EQ(GlobalUnlock(block), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_EQ(GlobalUnlock(block), FALSE);
  EXPECT_EQ(GetLastError(), 158u);  // not locked

  // A movable block can grow under the same handle: the 16 old bytes keep 0xAB, and the 4080 new
  // ones are zeroed.
  ASSERT_EQ(GlobalReAlloc(block, 4096, GMEM_MOVEABLE | GMEM_ZEROINIT), block);
  EXPECT_EQ(GlobalSize(block), 4096u);
  bytes = static_cast<uint8_t*>(GlobalLock(block));
  EXPECT_EQ(bytes[15], 0xAB);
  EXPECT_EQ(bytes[16], 0);
  EXPECT_EQ(bytes[4095], 0);
  EXPECT_EQ(GlobalHandle(bytes), block);
  EXPECT_EQ(GlobalFree(block), 0u);  // freed even while locked
  EXPECT_EQ(GlobalBlockCount(), before);
}

TEST(GlobalMemory, UnknownHandlesAreRefused) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 8);
  ASSERT_EQ(GlobalFree(block), 0u);
  // Null, freed and never-issued handles must all fail the same way.
  for (HGLOBAL bad : {HGLOBAL(0), block, HGLOBAL(0x12345)}) {
    SetLastError(0);
    EXPECT_EQ(GlobalLock(bad), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(GlobalSize(bad), 0u);
    EXPECT_EQ(GlobalFree(bad), bad);
    EXPECT_EQ(GlobalReAlloc(bad, 4, GMEM_MOVEABLE), 0u);
    EXPECT_EQ(GlobalFlags(bad), 0x8000u);
  }
  int local = 0;
  EXPECT_EQ(GlobalHandle(&local), 0u);
  EXPECT_EQ(GlobalFindBlock(&local, nullptr), 0u);
}

TEST(GlobalMemory, EmptyBlocksAndExhaustion) {
  HGLOBAL empty = GlobalAlloc(GHND, 0);
  ASSERT_NE(empty, 0u);
  // A zero-size block gets a handle but has no memory to lock.
  EXPECT_EQ(GlobalLock(empty), nullptr);
  EXPECT_EQ(GlobalSize(empty), 0u);
  EXPECT_EQ(GlobalFree(empty), 0u);
#ifndef __SANITIZE_ADDRESS__  // the sanitizer stops at impossible sizes itself
  SetLastError(0);
  EXPECT_EQ(GlobalAlloc(GHND, SIZE_MAX / 2), 0u);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
#endif
}

}  // namespace
