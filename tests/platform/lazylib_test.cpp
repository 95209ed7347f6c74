/*
 * Checks LazyBinder, which looks up names in a library opened with dlopen, using libc as the
 * library. A name that exists is bound and can be called. Each missing name sets its pointer to
 * null and makes the binder incomplete, and Missing keeps the first absent name, not the last. The
 * runtime loader reports that same first missing name in its error text.
 */
#include "platform/lazylib.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/monoruntime.h"

using namespace win;

namespace {

// libc stands in for a library: it has strlen and none of the names below.
void* OpenC() { return dlopen("libc.so.6", RTLD_NOW | RTLD_LOCAL); }

TEST(LazyBinderTest, BindsWhatIsThereAndNamesTheFirstMissing) {
  void* library = OpenC();
  ASSERT_NE(library, nullptr);
  LazyBinder bind(library);
  decltype(&::strlen) length = nullptr;
  // Both pointers start non-null, so the checks below show that a failed lookup writes null over
  // them.
  decltype(&::strlen) absent = &::strlen;
  decltype(&::strlen) alsoAbsent = &::strlen;

  EXPECT_TRUE(bind("strlen", length));
  EXPECT_TRUE(bind.Complete());
  EXPECT_EQ(bind.Missing(), nullptr);
  EXPECT_FALSE(bind("vnt_no_such_function", absent));
  EXPECT_FALSE(bind("vnt_nor_this_one", alsoAbsent));

  EXPECT_FALSE(bind.Complete());
  ASSERT_NE(bind.Missing(), nullptr);
  EXPECT_STREQ(bind.Missing(), "vnt_no_such_function");
  EXPECT_NE(length, nullptr);
  EXPECT_EQ(length("four"), 4u);
  EXPECT_EQ(absent, nullptr);
  EXPECT_EQ(alsoAbsent, nullptr);
  dlclose(library);
}

TEST(LazyBinderTest, MonoLoaderNamesTheFunctionALibraryLacks) {
  std::string error;
  EXPECT_EQ(LoadMonoRuntime("libc.so.6", &error), nullptr);
  EXPECT_EQ(error, "the .NET runtime library has no function mono_set_dirs");
}

}  // namespace
