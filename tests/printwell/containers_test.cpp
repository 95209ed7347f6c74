// Arrays, lists, the recursive lock and the fixed-field string helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "printwell/memory/array.h"
#include "printwell/memory/handle.h"
#include "printwell/memory/list.h"
#include "printwell/memory/memory.h"
#include "printwell/memory/w32thrd.h"
#include "printwell/stdlib/strfcns.h"

namespace {

// Reads the elements as int32_t straight from the array pointer, taking their number from
// Array_count.
std::vector<int32_t> Contents(const void* array) {
  auto* ints = static_cast<const int32_t*>(array);
  return std::vector<int32_t>(ints, ints + Array_count(array));
}

// Builds an int32_t array with the given growth step and appends 0 to count-1. Each insert may
// move the array, so the returned pointer is kept every time.
void* Filled(int32_t step, int32_t count) {
  ArrayDesc desc{sizeof(int32_t), step, M_CLASS_GENERAL, nullptr};
  void* array = Array_new(&desc, __FILE__, __LINE__);
  for (int32_t i = 0; i < count; ++i) array = Array_insert(array, &i, -1, __FILE__, __LINE__);
  return array;
}

std::vector<int32_t> Range(int32_t from, int32_t to) {
  std::vector<int32_t> values;
  for (int32_t i = from; i < to; ++i) values.push_back(i);
  return values;
}

}  // namespace

// Each row builds an array with Filled, applies one operation and checks capacity and contents.
// Capacity moves in whole steps: with a step of 30, setting index 45 needs 46 slots, so the
// capacity becomes 60.
TEST(Array, OperationsTable) {
  struct Case {
    const char* name;
    int32_t step;
    int32_t initial;
    std::function<void*(void*)> operation;
    int32_t capacity;
    std::vector<int32_t> contents;
  };
  // Named values give the lambdas addresses to pass as the element to copy in.
  const int32_t minusOne = -1, seven = 7;
  std::vector<int32_t> fullPlusOne = Range(0, 30);
  fullPlusOne.push_back(-1);
  std::vector<int32_t> sevenFirst{7, 0, 1, 2};
  // Setting index 45 on an empty array zero-fills slots 0 to 44 and makes the count 46.
  std::vector<int32_t> setFar(46, 0);
  setFar[45] = 7;
  // Array_ensure_exists(100) with step 30 reaches 120 slots while the count stays 1. A step of 0
  // behaves as 30. Array_remove(a, 1, 2) takes the two elements starting at index 1.
  const std::vector<Case> cases = {
      {"insert at the end of a full array grows by one step", 30, 30,
       [&](void* a) { return Array_insert(a, &minusOne, -1, __FILE__, __LINE__); }, 60, fullPlusOne},
      {"insert at 0 shifts the others up", 30, 3,
       [&](void* a) { return Array_insert(a, &seven, 0, __FILE__, __LINE__); }, 30, sevenFirst},
      {"set beyond the capacity grows by steps and raises the count", 30, 0,
       [&](void* a) { return Array_set(a, &seven, 45, __FILE__, __LINE__); }, 60, setFar},
      {"set inside the count keeps the count", 10, 3,
       [&](void* a) { return Array_set(a, &seven, 1, __FILE__, __LINE__); }, 10, {0, 7, 2}},
      {"getNext appends a zeroed slot", 2, 2,
       [&](void* a) {
         // The index starts at -5 to show that getNext overwrites it with the new slot's position,
         // the old count of 2.
         int32_t index = -5;
         a = Array_getNext(a, &index, __FILE__, __LINE__);
         EXPECT_EQ(index, 2);
         return a;
       },
       4, {0, 1, 0}},
      {"ensure_exists grows without counting", 30, 1,
       [&](void* a) { return Array_ensure_exists(a, 100, __FILE__, __LINE__); }, 120, {0}},
      {"a step of 0 means 30", 0, 0, [&](void* a) { return a; }, 30, {}},
      {"remove takes a range out", 10, 5,
       [&](void* a) {
         // Array_remove works in place and returns nothing, so the same pointer is handed back.
         Array_remove(a, 1, 2);
         return a;
       },
       10, {0, 3, 4}},
      {"copy keeps header and elements", 10, 4,
       [&](void* a) {
         // The copy is made before the source is freed, so the checks show it stands alone.
         void* copy = Array_copy(a, __FILE__, __LINE__);
         Array_free(a, __FILE__, __LINE__);
         return copy;
       },
       10, {0, 1, 2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    void* array = c.operation(Filled(c.step, c.initial));
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(Array_capacity(array), c.capacity);
    EXPECT_EQ(Contents(array), c.contents);
    Array_free(array, __FILE__, __LINE__);
  }
  // A null array counts as empty.
  EXPECT_EQ(Array_count(nullptr), 0);
}

namespace {

// Elements passed to RecordFree, in call order, for the ownership test.
std::vector<void*> g_freed;
void RecordFree(void* element) { g_freed.push_back(element); }

// Collects the element values head to tail and tail to head, checking that next links, previous
// links and count all agree.
std::vector<intptr_t> Walk(const List* list) {
  std::vector<intptr_t> forward, backward;
  for (ListNode* node = list->head; node; node = node->next) forward.push_back(reinterpret_cast<intptr_t>(node->element));
  for (ListNode* node = list->tail; node; node = node->previous)
    backward.insert(backward.begin(), reinterpret_cast<intptr_t>(node->element));
  EXPECT_EQ(forward, backward);  // both directions agree
  EXPECT_EQ(static_cast<size_t>(list->count), forward.size());
  return forward;
}

// Small integers cast to pointers serve as elements; the tests only compare them as values.
void* E(intptr_t value) { return reinterpret_cast<void*>(value); }

}  // namespace

// Each row starts from a new list that owns nothing, runs its steps and checks the order both
// ways. As the before-node, L_AT_HEAD prepends, nullptr appends, and a node means insert in front
// of it.
TEST(List, LinkAndUnlinkTable) {
  struct Case {
    const char* name;
    std::function<void(List*)> steps;
    std::vector<intptr_t> order;
  };
  const std::vector<Case> cases = {
      {"before -1 on an empty list makes head and tail",
       [](List* l) {
         ListNode* node = L_link(E(1), l, L_AT_HEAD, __FILE__, __LINE__, nullptr);
         EXPECT_EQ(l->head, node);
         EXPECT_EQ(l->tail, node);
       },
       {1}},
      {"NULL appends, -1 prepends",
       [](List* l) {
         L_link(E(2), l, nullptr, __FILE__, __LINE__, nullptr);
         L_link(E(3), l, nullptr, __FILE__, __LINE__, nullptr);
         L_link(E(1), l, L_AT_HEAD, __FILE__, __LINE__, nullptr);
       },
       {1, 2, 3}},
      {"before a node inserts in the middle",
       [](List* l) {
         L_link(E(1), l, nullptr, __FILE__, __LINE__, nullptr);
         ListNode* three = L_link(E(3), l, nullptr, __FILE__, __LINE__, nullptr);
         L_link(E(2), l, three, __FILE__, __LINE__, nullptr);
       },
       {1, 2, 3}},
      {"unlink head, middle and tail",
       [](List* l) {
         for (intptr_t i = 1; i <= 5; ++i) L_link(E(i), l, nullptr, __FILE__, __LINE__, nullptr);
         L_unlink(l->head, __FILE__, __LINE__, nullptr);
         // With 1 gone, head->next is 3, the middle of 2 3 4 5; that leaves 2 4 5 before the tail
         // goes.
         L_unlink(l->head->next, __FILE__, __LINE__, nullptr);
         L_unlink(l->tail, __FILE__, __LINE__, nullptr);
       },
       {2, 4}},
      {"move to the tail, to the head and before a node",
       [](List* l) {
         ListNode* one = L_link(E(1), l, nullptr, __FILE__, __LINE__, nullptr);
         ListNode* two = L_link(E(2), l, nullptr, __FILE__, __LINE__, nullptr);
         ListNode* three = L_link(E(3), l, nullptr, __FILE__, __LINE__, nullptr);
         EXPECT_EQ(L_move(one, nullptr), 1);     // 2 3 1
         EXPECT_EQ(L_move(three, L_AT_HEAD), 1);  // 3 2 1
         EXPECT_EQ(L_move(one, two), 1);         // 3 1 2
         EXPECT_EQ(L_move(one, two), 1);         // already there
         // Moving a node before itself and moving a null node both return 0, while moving a node
         // to where it already sits still returns 1.
         EXPECT_EQ(L_move(one, one), 0);
         EXPECT_EQ(L_move(nullptr, nullptr), 0);
       },
       {3, 1, 2}},
      {"walking both ways",
       [](List* l) {
         EXPECT_EQ(L_first(l), nullptr);
         for (intptr_t i = 1; i <= 3; ++i) L_link(E(i), l, nullptr, __FILE__, __LINE__, nullptr);
         std::vector<intptr_t> forward, backward;
         for (ListNode* n = L_first(l); n; n = L_next(n)) forward.push_back(reinterpret_cast<intptr_t>(n->element));
         for (ListNode* n = L_last(l); n; n = L_previous(n)) backward.push_back(reinterpret_cast<intptr_t>(n->element));
         EXPECT_EQ(forward, (std::vector<intptr_t>{1, 2, 3}));
         EXPECT_EQ(backward, (std::vector<intptr_t>{3, 2, 1}));
         EXPECT_EQ(L_next(nullptr), nullptr);
       },
       {1, 2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // L_OWNS_NOTHING, so freeing the list leaves the integer elements alone.
    ListDesc desc{nullptr, L_OWNS_NOTHING, nullptr};
    List* list = L_new(&desc, __FILE__, __LINE__, nullptr);
    c.steps(list);
    EXPECT_EQ(Walk(list), c.order);
    L_free(list, __FILE__, __LINE__, nullptr);
  }
}

// One outer list holds three inner lists of different kinds. A single L_free of the outer list
// must release each inner list, and each inner list must release its elements by its own kind.
TEST(List, OwnershipKindsReleaseElements) {
  g_freed.clear();
  // Kind 4: the call-back gets each element; a call-back always means kind 4.
  ListDesc withCallback{"callback list", L_OWNS_BLOCK, RecordFree};
  List* owned = L_new(&withCallback, __FILE__, __LINE__, nullptr);
  EXPECT_EQ(owned->kind, L_OWNS_CALLBACK);
  L_link(E(7), owned, nullptr, __FILE__, __LINE__, nullptr);
  L_link(E(8), owned, nullptr, __FILE__, __LINE__, nullptr);

  // Kind 2: freeing the outer list frees the inner one, whose call-back runs.
  ListDesc ofLists{"outer", L_OWNS_LIST, nullptr};
  List* outer = L_new(&ofLists, __FILE__, __LINE__, nullptr);
  L_link(owned, outer, nullptr, __FILE__, __LINE__, nullptr);

  // Kind 3: allocator blocks are freed (leak checkers see the difference).
  ListDesc ofBlocks{"blocks", L_OWNS_BLOCK, nullptr};
  List* blocks = L_new(&ofBlocks, __FILE__, __LINE__, nullptr);
  L_link(M_ALLOC(32, M_CLASS_GENERAL, "element"), blocks, nullptr, __FILE__, __LINE__, nullptr);
  L_link(blocks, outer, nullptr, __FILE__, __LINE__, nullptr);

  // Kind 1: handles are freed through the handle table.
  HandleTypeDesc type{16, 0, 0, 0, nullptr, nullptr};
  // The handle type is declared only for this test and undeclared at its end.
  int32_t typeNumber = H_declare(&type);
  int32_t handle = HBUILDV(typeNumber, 0, 0, __FILE__, __LINE__, "listed", nullptr);
  ListDesc ofHandles{"handles", L_OWNS_HANDLE, nullptr};
  List* handles = L_new(&ofHandles, __FILE__, __LINE__, nullptr);
  // The handle number is stored in the element pointer itself.
  L_link(reinterpret_cast<void*>(static_cast<intptr_t>(handle)), handles, nullptr, __FILE__, __LINE__, nullptr);
  L_link(handles, outer, nullptr, __FILE__, __LINE__, nullptr);

  L_free(outer, __FILE__, __LINE__, nullptr);
  // Only the call-back list reports its elements, in link order; the frees done for the block list
  // are not visible here.
  EXPECT_EQ(g_freed, (std::vector<void*>{E(7), E(8)}));
  // H_lock on the freed handle gives null, showing the handle list released it.
  EXPECT_EQ(H_lock(handle), nullptr);
  H_undeclare(typeNumber);
}

// Unlocking a lock nobody holds fails with NOT_HELD. The owner may take the lock twice and must
// release it twice, and another thread's unlock fails with NOT_OWNER.
TEST(RecursiveLock, DepthAndOwnerErrors) {
  RecursiveLock lock;
  EXPECT_EQ(W32_unlock(&lock), 0);
  EXPECT_EQ(W32_last_error(), W32_ERR_NOT_HELD);
  ASSERT_EQ(W32_lock(&lock), 1);
  ASSERT_EQ(W32_lock(&lock), 1);  // again on the same thread
  // A successful call leaves the last error at NONE.
  EXPECT_EQ(W32_last_error(), W32_ERR_NONE);

  int otherResult = -1, otherError = -1;
  std::thread other([&] {
    // The other thread reads its last error right after its own failed call.
    otherResult = W32_unlock(&lock);
    otherError = W32_last_error();
  });
  other.join();
  EXPECT_EQ(otherResult, 0);
  EXPECT_EQ(otherError, W32_ERR_NOT_OWNER);

  // The foreign unlock did not lower the depth: two unlocks still succeed and the third fails.
  EXPECT_EQ(W32_unlock(&lock), 1);
  EXPECT_EQ(W32_unlock(&lock), 1);
  EXPECT_EQ(W32_unlock(&lock), 0);
  EXPECT_EQ(W32_last_error(), W32_ERR_NOT_HELD);
}

// Keys start at 1, and a key past the table reads as null. A value set on one thread reads as null
// on another.
TEST(ThreadSlots, ValuesArePerThreadAndNullBeyondTheTable) {
  int32_t key = W32_key_create(nullptr);
  ASSERT_GE(key, 1);
  int mine = 1;
  EXPECT_EQ(W32_get_value(key + 100), nullptr);
  ASSERT_EQ(W32_set_value(key, &mine), 1);
  // Starting non-null means a null afterwards proves the other thread saw no value.
  void* seenElsewhere = &mine;
  std::thread([&] { seenElsewhere = W32_get_value(key); }).join();
  EXPECT_EQ(W32_get_value(key), &mine);
  EXPECT_EQ(seenElsewhere, nullptr);
  W32_key_delete(key);
  EXPECT_EQ(W32_key_create(nullptr), key);  // a freed key is used again
  W32_key_delete(key);
}

// S_trim writes one NUL right after the last non-blank within the width and leaves later bytes
// untouched, or at index width when the field ends in a non-blank. S_pad blanks everything from
// the first NUL up to the width; with no NUL in range it changes nothing.
TEST(FixedFields, TrimAndPadTable) {
  struct Case {
    const char* name;
    std::string field;  // bytes, NULs included
    int width;
    bool trim;
    std::string expected;
  };
  using namespace std::string_literals;
  const std::vector<Case> cases = {
      {"trim two letters and two blanks", "AB  "s + '\0', 4, true, "AB\0 \0"s},
      {"trim an all-blank field", "    "s + '\0', 4, true, "\0   \0"s},
      {"trim stops at the width", "AB  CD"s, 4, true, "AB\0 CD"s},
      {"trim keeps inner blanks", "A B \0"s, 4, true, "A B\0\0"s},
      {"trim of a full field ends it after the width", "ABCDx"s, 4, true, "ABCD\0"s},
      {"pad two letters and a NUL", "AB\0xyz"s, 6, false, "AB    "s},
      {"pad leaves a field without NUL", "ABCDEF"s, 6, false, "ABCDEF"s},
      {"pad an empty text", "\0abc"s, 4, false, "    "s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string field = c.field;
    if (c.trim)
      S_trim(field.data(), c.width);
    else
      S_pad(field.data(), c.width);
    EXPECT_EQ(field, c.expected);
  }
}

TEST(StringHelpers, SearchAndBoundedCopy) {
  const char* text = "Printer on LPT1";
  // The match is case-insensitive and points 11 bytes into the text, at "LPT1".
  EXPECT_EQ(S_stristr(text, "lpt"), text + 11);
  EXPECT_EQ(S_stristr(text, "com"), nullptr);
  char small[5];
  // S_copy returns the full source length of 8 although only 4 characters and a NUL fit, so a
  // result at or above the size shows the copy was cut short.
  EXPECT_EQ(S_copy(small, "abcdefgh", sizeof small), 8u);
  EXPECT_STREQ(small, "abcd");
}
