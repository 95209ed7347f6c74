// Printer handles and CUPS requests from several threads at once (libcups
// keeps one scheduler connection per thread; the handle table is shared).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "cupsenv.h"
#include "platform/spooler/printersettings.h"
#include "platform/spooler/winspool.h"

namespace {

using namespace win;

// Four threads each open, query and close ten handles, so handles are created and removed in the
// shared table while other threads use theirs.
TEST(SpoolerThreads, OpenQueryAndCloseConcurrently) {
  ASSERT_TRUE(vnttest::CupsEnvironment::Ready());
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      // Odd-numbered threads use the office queue and even-numbered threads the raw queue, so both
      // kinds are in flight together.
      const char* name = t % 2 ? vnttest::kOfficeQueue : vnttest::kRawQueue;
      for (int i = 0; i < 10; ++i) {
        HANDLE32 handle = 0;
        // A failed open skips the rest of the round, since there is no handle to query or close.
        if (!OpenPrinterA(name, &handle, nullptr)) {
          ++failures;
          continue;
        }
        DWORD needed = 0;
        // Size probe; its result is not counted, only the second call's.
        GetPrinterW(handle, 2, nullptr, 0, &needed);
        std::vector<BYTE> buffer(needed);
        if (!GetPrinterW(handle, 2, buffer.data(), needed, &needed)) ++failures;
        DEVMODEW dm;
        // Output-only call, so dm needs no initialisation.
        if (DocumentPropertiesW(0, handle, nullptr, &dm, nullptr, DM_OUT_BUFFER) != IDOK) ++failures;
        SpoolerPage page;
        // Always resolves VntOffice, even when the handle is the raw queue's, so the DEVMODE is
        // merged with another printer's settings.
        if (!rurResolvePrinterPage(u"VntOffice", &dm, page)) ++failures;
        if (!ClosePrinter(handle)) ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Failures are summed in an atomic so that one check after the join covers every thread and
  // round.
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new vnttest::CupsEnvironment());
  return RUN_ALL_TESTS();
}
