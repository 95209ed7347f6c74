// The handle table through its inner entry points (the error word has no
// export). Each test starts with no type declared, so the tables are fresh.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "printwell/memory/handle.h"

namespace {

// Builds through the inner entry point with this file and line, a description and no trailing
// pointer. A size of 0 takes the type's default size.
int32_t Build(int32_t type, int32_t size, int32_t argument = 0) {
  return HBUILDV(type, size, argument, __FILE__, __LINE__, "test object", nullptr);
}

// Filled in the order the destroy callback runs. SetUp clears it, and the tests compare both its
// contents and its order.
std::vector<int32_t> g_destroyed;
void RecordDestroy(int32_t handle) { g_destroyed.push_back(handle); }
// A create callback that returns 0, so that HBUILDV fails with H_ERR_REFUSED.
int32_t Refuse(int32_t, int32_t) { return 0; }

class HandleTable : public ::testing::Test {
 protected:
  void SetUp() override { g_destroyed.clear(); }
  // Keeps each declared type so TearDown can undeclare it. Since every test starts with no type
  // declared, the first Declare returns 1.
  int32_t Declare(int32_t defaultSize, int32_t (*create)(int32_t, int32_t) = nullptr,
                  void (*destroy)(int32_t) = RecordDestroy) {
    HandleTypeDesc desc{defaultSize, 0, 0, 1, create, destroy};
    int32_t type = H_declare(&desc);
    _types.push_back(type);
    return type;
  }
  // Undeclaring every type resets the tables, which is why each test sees type 1 and the first
  // ordinary handle again.
  void TearDown() override {
    for (int32_t type : _types) H_undeclare(type);
  }
  std::vector<int32_t> _types;
};

}  // namespace

TEST_F(HandleTable, FirstHandleAndReuseOrder) {
  int32_t type = Declare(68);
  EXPECT_EQ(type, 1);
  int32_t first = Build(type, 0);
  // Ordinary handles are numbered above H_FIRST_ORDINARY; H_FIRST_ORDINARY itself is rejected as
  // invalid further down.
  EXPECT_EQ(first, 1 + H_FIRST_ORDINARY);
  ASSERT_EQ(H_FREE(first, __FILE__, __LINE__, nullptr), 1);
  // A freed entry goes to the tail of the free list: the next one is new.
  EXPECT_EQ(Build(type, 0), 2 + H_FIRST_ORDINARY);
}

TEST_F(HandleTable, SizeRulesTable) {
  struct Case {
    int32_t defaultSize;
    int32_t size;
    bool made;
    int32_t error;
  };
  // A nonzero size must equal a nonzero default (68 against 60 fails with wrong size). A size of 0
  // takes the default, a zero default takes any size, and both zero fail with no size.
  const Case cases[] = {
      {68, 0, true, H_ERR_NONE},  {68, 68, true, H_ERR_NONE}, {68, 60, false, H_ERR_WRONG_SIZE},
      {60, 0, true, H_ERR_NONE},  {0, 60, true, H_ERR_NONE},  {0, 0, false, H_ERR_NO_SIZE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "default " << c.defaultSize << ", size " << c.size);
    int32_t type = Declare(c.defaultSize);
    int32_t handle = Build(type, c.size);
    EXPECT_EQ(handle != 0, c.made);
    if (!c.made) {
      EXPECT_EQ(H_last_error(), c.error);
      continue;
    }
    auto* bytes = static_cast<const unsigned char*>(H_lock(handle));
    ASSERT_NE(bytes, nullptr);
    // The object spans the size asked for, or the default when that is 0. So {0, 60} and {60, 0}
    // both give 60 bytes, and each must be all zero.
    int32_t size = c.size ? c.size : c.defaultSize;
    EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + size), std::vector<unsigned char>(size, 0));
  }
}

TEST_F(HandleTable, RefusedCreateLeavesNoHandleAndDestroysOnce) {
  // Even when the create callback refuses, destroy is still called once with the handle that was
  // set aside, and that handle is already invalid afterwards.
  int32_t type = Declare(16, Refuse);
  EXPECT_EQ(Build(type, 0), 0);
  EXPECT_EQ(H_last_error(), H_ERR_REFUSED);
  ASSERT_EQ(g_destroyed.size(), 1u);
  EXPECT_EQ(H_lock(g_destroyed[0]), nullptr);
}

namespace {
// Set by the test and cleared before use. When the partner's own destroy runs, this is 0, so it
// does not free anything else.
int32_t g_partner = 0;
void FreePartner(int32_t handle) {
  g_destroyed.push_back(handle);
  // Back into the table from inside its lock, on the same thread.
  if (g_partner) {
    int32_t partner = g_partner;
    g_partner = 0;
    EXPECT_NE(H_lock(partner), nullptr);
    EXPECT_EQ(H_FREE(partner, __FILE__, __LINE__, nullptr), 1);
  }
  // Runs for both handles. Freeing a handle from inside its own destroy callback answers 0.
  EXPECT_EQ(H_FREE(handle, __FILE__, __LINE__, nullptr), 0);  // itself: already being freed
}
}  // namespace

TEST_F(HandleTable, DestroyCallbackMayUseTheTable) {
  int32_t type = Declare(8, nullptr, FreePartner);
  int32_t first = Build(type, 0);
  g_partner = Build(type, 0);
  int32_t partner = g_partner;
  EXPECT_EQ(H_FREE(first, __FILE__, __LINE__, nullptr), 1);
  // The first handle is recorded before its callback frees the partner, so the partner is
  // destroyed inside that first free and comes second.
  EXPECT_EQ(g_destroyed, (std::vector<int32_t>{first, partner}));
  EXPECT_EQ(H_lock(partner), nullptr);
}

TEST_F(HandleTable, WrongTypeAndInvalidHandles) {
  int32_t fonts = Declare(68);
  int32_t bitmaps = Declare(60);
  int32_t font = Build(fonts, 0);
  // This wrong-size failure sets the error word. The H_get with the wrong type that follows
  // returns null but leaves the word alone, which the check after it proves.
  EXPECT_EQ(Build(fonts, 61), 0);  // leaves error 4
  EXPECT_EQ(H_get(font, bitmaps), nullptr);
  EXPECT_EQ(H_last_error(), H_ERR_WRONG_SIZE);  // a wrong type sets nothing
  EXPECT_EQ(H_get(font, fonts), H_lock(font));
  EXPECT_EQ(H_type(font), fonts);

  // Covers zero, a negative number, H_FIRST_ORDINARY itself, a number past the table, an alias
  // number never made, and H_MAX_ALIAS. For each, every entry point rejects the handle and sets
  // the invalid-handle error.
  for (int32_t bogus : {0, -1, H_FIRST_ORDINARY, font + 5000, 7, H_MAX_ALIAS}) {
    SCOPED_TRACE(bogus);
    EXPECT_EQ(H_lock(bogus), nullptr);
    EXPECT_EQ(H_last_error(), H_ERR_INVALID_HANDLE);
    EXPECT_EQ(H_FREE(bogus, __FILE__, __LINE__, nullptr), 0);
    EXPECT_EQ(H_type(bogus), 0);
  }
  // Type 99 was never declared.
  EXPECT_EQ(Build(99, 10), 0);
  EXPECT_EQ(H_last_error(), H_ERR_UNDECLARED_TYPE);
  // None of the failed calls reached a destroy callback.
  EXPECT_TRUE(g_destroyed.empty());
}

TEST_F(HandleTable, AliasesTakeTheCallersNumber) {
  int32_t type = Declare(0);
  // An alias takes the number the caller gives. Asking for the same number again returns 0, and a
  // number past the table's end makes the table grow.
  EXPECT_EQ(HNEWALIASV(type, 12, 5, __FILE__, __LINE__, "alias", nullptr), 5);
  EXPECT_EQ(HNEWALIASV(type, 12, 5, __FILE__, __LINE__, "alias", nullptr), 0);  // in use
  EXPECT_EQ(HNEWALIASV(type, 12, 2500, __FILE__, __LINE__, "alias", nullptr), 2500);  // table grows
  EXPECT_NE(H_lock(2500), nullptr);
  EXPECT_EQ(H_type(5), type);
}

TEST_F(HandleTable, UndeclaringTheLastTypeResetsTheTables) {
  int32_t first = Declare(8);
  int32_t second = Declare(8);
  int32_t a = Build(first, 0);
  int32_t b = HNEWALIASV(first, 8, 3, __FILE__, __LINE__, "alias", nullptr);
  Build(second, 0);
  H_undeclare(first);
  // Undeclaring a type destroys its aliases before its ordinary handles. The second type's handle
  // is left alone, so it is not in this list.
  EXPECT_EQ(g_destroyed, (std::vector<int32_t>{b, a}));  // aliases first
  EXPECT_EQ(H_lock(a), nullptr);
  H_undeclare(second);
  // Cleared so that TearDown does not undeclare these types a second time.
  _types.clear();
  // Once the last type is gone, type and handle numbering both start over.
  EXPECT_EQ(Declare(8), 1);
  EXPECT_EQ(Build(1, 0), 1 + H_FIRST_ORDINARY);
}

TEST_F(HandleTable, ErrorWordIsPerThread) {
  int32_t type = Declare(8);
  // Size 9 against a default of 8 leaves H_ERR_WRONG_SIZE in this thread's error word.
  EXPECT_EQ(Build(type, 9), 0);
  int32_t otherError = -1;
  // The other thread's invalid-handle error is seen only by that thread; this thread still reads
  // wrong size afterwards.
  std::thread([&] {
    EXPECT_EQ(H_lock(12345), nullptr);
    otherError = H_last_error();
  }).join();  // the thread's error word is released as it ends
  EXPECT_EQ(otherError, H_ERR_INVALID_HANDLE);
  EXPECT_EQ(H_last_error(), H_ERR_WRONG_SIZE);
}
