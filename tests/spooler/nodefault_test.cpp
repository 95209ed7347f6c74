// A scheduler without a default printer, and one that cannot be reached.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "cupsenv.h"
#include "platform/codepage.h"
#include "platform/spooler/winspool.h"

namespace {

using namespace win;
using vnttest::CupsEnvironment;

// The environment for this binary is started with "--no-default", so the scheduler has queues but
// no default; the spooler is expected to report the first queue in its listing as the default.
TEST(NoDefaultPrinter, FirstPrinterStandsIn) {
  ASSERT_TRUE(CupsEnvironment::Ready());
  char name[256];
  DWORD size = sizeof(name);
  ASSERT_TRUE(GetDefaultPrinterA(name, &size)) << GetLastError();
  EXPECT_STREQ(name, vnttest::kRawQueue);

  DWORD needed = 0, count = 0;
  // Size probe with a null buffer; its return value is ignored and only needed is used to size the
  // second call.
  EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 4, nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed);
  ASSERT_TRUE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 4, buffer.data(), needed, &needed, &count));
  // The same four test queues exist here as in the other spooler binaries; only the default is
  // missing.
  ASSERT_EQ(count, 4u);
  auto* infos = reinterpret_cast<PRINTER_INFO_4W*>(buffer.data());
  EXPECT_EQ(WideToUtf8(infos[0].pPrinterName), vnttest::kRawQueue);
  EXPECT_TRUE(infos[0].Attributes & PRINTER_ATTRIBUTE_DEFAULT);
  // Exactly one record carries the default flag: the first one.
  for (DWORD i = 1; i < count; ++i) EXPECT_FALSE(infos[i].Attributes & PRINTER_ATTRIBUTE_DEFAULT);
}

// libcups reads CUPS_SERVER once per thread: a new thread with another value
// talks to a scheduler that is not there.
TEST(NoScheduler, EnumerationFailsWithServerUnavailable) {
  // getenv returns null when the variable is unset, which would crash the std::string constructor,
  // hence the empty-string fallback.
  std::string saved = std::getenv("CUPS_SERVER") ? std::getenv("CUPS_SERVER") : "";
  setenv("CUPS_SERVER", "/nonexistent/vnt/cups.sock", 1);
  BOOL ok = TRUE;
  DWORD error = 0;
  // The request must run on a fresh thread so that libcups picks up the changed CUPS_SERVER
  // instead of the connection the main thread already holds.
  std::thread([&] {
    DWORD needed = 0, count = 0;
    ok = EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 4, nullptr, 0, &needed, &count);
    error = GetLastError();
  }).join();
  // Restored before the expectations so that a failed check cannot leave the bogus socket path for
  // later tests.
  setenv("CUPS_SERVER", saved.c_str(), 1);
  EXPECT_FALSE(ok);
  // An unreachable scheduler is reported with the RPC error code rather than an empty list.
  EXPECT_EQ(error, RPC_S_SERVER_UNAVAILABLE);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new CupsEnvironment("--no-default"));
  return RUN_ALL_TESTS();
}
