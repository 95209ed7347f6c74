/*
 * Tests win::HandleTable, which maps uint32_t ids to shared_ptr objects. Ids count up from the
 * start value given to the constructor, and looking up an id that was never added gives nullptr.
 * Remove hands the object back, and an object found earlier stays alive afterwards because the
 * caller holds its own shared_ptr.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/handletable.h"

using win::HandleTable;

TEST(HandleTable, IdsAreFreshAndLookedUp) {
  HandleTable<int> table(0x100);
  uint32_t a = table.Add(std::make_shared<int>(1));
  uint32_t b = table.Add(std::make_shared<int>(2));
  EXPECT_EQ(a, 0x100u);
  EXPECT_EQ(b, 0x101u);
  EXPECT_EQ(*table.Find(b), 2);
  EXPECT_EQ(table.Find(0), nullptr);
  EXPECT_EQ(table.Find(0xDEADBEEF), nullptr);
  auto removed = table.Remove(a);
  ASSERT_NE(removed, nullptr);
  EXPECT_EQ(table.Find(a), nullptr);
  EXPECT_EQ(table.Remove(a), nullptr);
  // An id that was just removed is not handed out by the next Add.
  EXPECT_NE(table.Add(std::make_shared<int>(3)), a);  // not reused at once
}

TEST(HandleTable, FoundObjectOutlivesRemoval) {
  HandleTable<int> table;
  uint32_t id = table.Add(std::make_shared<int>(7));
  auto held = table.Find(id);
  table.Remove(id);
  EXPECT_EQ(*held, 7);
}

TEST(HandleTable, ConcurrentAddRemove) {
  HandleTable<int> table;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        uint32_t id = table.Add(std::make_shared<int>(i));
        ASSERT_NE(id, 0u);
        ASSERT_EQ(*table.Find(id), i);
        ASSERT_NE(table.Remove(id), nullptr);
      }
    });
  for (auto& th : threads) th.join();
  // Every thread removes each id it adds, so the table ends empty.
  EXPECT_EQ(table.Size(), 0u);
}
