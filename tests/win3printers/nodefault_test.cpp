// A scheduler that names no default printer: the list still has a printer 1.
#include <gtest/gtest.h>

#include <string>

#include "cupsenv.h"
#include "loaded_library.h"
#include "printwell/ui/win/win3printers.h"

namespace {

::testing::Environment* const g_cups =
    ::testing::AddGlobalTestEnvironment(new vnttest::CupsEnvironment("--no-default"));

TEST(PrintersWithoutDefault, TheFirstPrinterStandsInForTheDefault) {
  ASSERT_TRUE(vnttest::CupsEnvironment::Ready());
  LoadedLibrary library;
  ASSERT_TRUE(library.loaded()) << library.path();
  auto spooler = library.Bind<PwSpoolerFn>("w_spooler");
  // The scheduler was started with --no-default and still offers four queues.
  ASSERT_EQ(spooler(PW_GET_NO_PRINTERS, 0, 0, nullptr), 4);
  PrinterInfo first{};
  first.no_of_printers = 1;
  ASSERT_EQ(spooler(PW_GET_PRINTER_INFO, 0, 0, &first), 1);
  // Only 8 bytes are compared, the length of the raw queue's name at the start of the field.
  EXPECT_EQ(std::string(first.device, 8), vnttest::kRawQueue);
  // With no default named by the scheduler, printer 1 is marked default, and current info reports
  // it before any printer has been set.
  EXPECT_EQ(first.is_default, 1);
  PrinterInfo current{};
  ASSERT_EQ(spooler(PW_GET_CURRENT_INFO, 0, 0, &current), 1);
  EXPECT_EQ(std::string(current.device, 8), vnttest::kRawQueue);
}

}  // namespace
