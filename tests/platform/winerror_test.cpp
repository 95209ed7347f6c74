/*
 * Checks that the last-error value is kept separately for each thread. Also checks that errno
 * values map to the listed error numbers, with 0 mapping to 0 and both EACCES and EPERM mapping to
 * 5.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

#include "platform/winerror.h"

using namespace win;

TEST(WinError, LastErrorIsPerThread) {
  SetLastError(ERROR_ACCESS_DENIED);
  uint32_t other = 0;
  std::thread([&] {
    SetLastError(ERROR_MORE_DATA);
    other = GetLastError();
  }).join();
  EXPECT_EQ(other, ERROR_MORE_DATA);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST(WinError, ErrnoTable) {
  struct {
    int err;
    uint32_t win;
  } cases[] = {{0, 0},          {ENOENT, 2},        {ENOTDIR, 3}, {EACCES, 5}, {EPERM, 5}, {EBADF, 6},
               {ENOMEM, 8},     {EEXIST, 183},      {EINVAL, 87}, {ENOSPC, 112}, {ENOTEMPTY, 145},
               {ENAMETOOLONG, 206}, {EFAULT, 998}, {EHOSTDOWN, 31}};
  for (const auto& c : cases) EXPECT_EQ(ErrnoToWinError(c.err), c.win) << c.err;
  errno = ENOENT;
  // SetLastErrorFromErrno both returns the mapped value and stores it as the last error.
  EXPECT_EQ(SetLastErrorFromErrno(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}
