// The print object's printer list against a private cupsd: the default
// printer first as number 1, the others numbered from 2 in enumeration
// order, unique device names, ports and drivers from CUPS.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cupsenv.h"
#include "fake-printwell-access.h"
#include "platform/gdi/gdi.h"
#include "print/cobol-print.h"

namespace {

using vnttest::CupsEnvironment;

std::string Device(const PrinterEntry& entry) { return std::string(entry.info.device, strnlen(entry.info.device, 80)); }

TEST(PrinterList, DefaultFirstWithUniqueShortNamesPortsAndDrivers) {
  ASSERT_TRUE(CupsEnvironment::Ready());
  CobolPrint print;
  EXPECT_EQ(print.GetPrinterList(), nullptr);
  ASSERT_EQ(print.build_printer_list_32(true), 1);
  const auto& list = *print.GetPrinterList();
  ASSERT_EQ(list.size(), 4u);
  EXPECT_STREQ(print.GetDefaultPrinterName(), vnttest::kOfficeQueue);

  const PrinterEntry& office = *list[0];
  EXPECT_EQ(Device(office), vnttest::kOfficeQueue);
  EXPECT_EQ(office.info.is_default, 1);
  EXPECT_EQ(office.info.no_of_printers, 1);
  EXPECT_EQ(std::string(office.info.port).rfind("capture:", 0), 0u) << office.info.port;
  EXPECT_NE(std::string(office.info.driver), "");
  EXPECT_EQ(office.capabilitiesRead, 1);
  EXPECT_GE(office.info.copies, 1);
  EXPECT_EQ(office.info.orientation, 1);
  EXPECT_NE(office.info.curr_papersize, 0);

  for (size_t i = 1; i < list.size(); ++i) {
    EXPECT_EQ(list[i]->info.no_of_printers, static_cast<int16_t>(i + 1));
    EXPECT_EQ(list[i]->info.is_default, 0);
  }
  // The two long names share their first 85 characters: the library's rule
  // (78 characters) names them.
  std::string longA = Device(*list[2]), longB = Device(*list[3]);
  EXPECT_EQ(longA, std::string(vnttest::kLongQueueA, 75) + "~10");
  EXPECT_EQ(longB, std::string(vnttest::kLongQueueB, 75) + "~11");
  EXPECT_STREQ(list[2]->name, vnttest::kLongQueueA);

  PrinterEntry* found = print.FindPrinterByShortName("alpharaw");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->info.no_of_printers, 2);
  EXPECT_EQ(print.FindPrinterByShortName("NoSuchPrinter"), nullptr);
}

// A font made for a 600 dpi printer page, measured from its metrics when
// the library asks for them without a DC.
TEST(PrinterFonts, MadeForThePrinterResolutionAndMeasured) {
  FakePrintwell fake;
  CobolPrint print;
  win::PrinterPage page;
  page.dpiX = page.dpiY = 600;
  win::HDC dc = win::CreatePrinterDC(u"VntOffice", page, true);
  ASSERT_NE(dc, 0u);
  FontRequest request{1, 10, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, u"Courier New", dc};
  ASSERT_NE(print.MakeFont(request), 0);
  win::DeleteDC(dc);
  uint32_t font = print.GetRunTime().GetFont(1);
  ASSERT_NE(font, 0u);
  FontInfoRecord info{};
  ImportRunTimeFn::w3get_font_info(1, font, &info, 0);
  EXPECT_EQ(info.handle, static_cast<int32_t>(font));
  EXPECT_EQ(info.width, 50);  // Liberation Mono, 10 points at 600 dpi
  EXPECT_EQ(info.averageWidth, 50);
  EXPECT_EQ(info.fullHeight, 94);  // OS/2 ascent and descent, no line gap
  EXPECT_EQ(info.flags & 1, 1);  // fixed pitch
  print.GetRunTime().FreeHandle();
}

TEST(PrinterList, QueuesPQRListAsQ1P2R3) {
  ASSERT_TRUE(CupsEnvironment::Ready());
  for (const char* queue : {"AlphaRaw", "VntOffice", vnttest::kLongQueueA, vnttest::kLongQueueB})
    ASSERT_EQ(CupsEnvironment::Run(std::string("lpadmin -x '") + queue + "'"), 0) << queue;
  for (const char* queue : {"P", "Q", "R"})
    ASSERT_EQ(CupsEnvironment::Run(std::string("lpadmin -p ") + queue + " -E -v capture:" + CupsEnvironment::JobsDir()),
              0);
  ASSERT_EQ(CupsEnvironment::Run("lpadmin -d Q"), 0);

  CobolPrint print;
  ASSERT_EQ(print.build_printer_list_32(true), 1);
  const auto& list = *print.GetPrinterList();
  ASSERT_EQ(list.size(), 3u);
  const char* expected[] = {"Q", "P", "R"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(Device(*list[i]), expected[i]);
    EXPECT_EQ(list[i]->info.no_of_printers, static_cast<int16_t>(i + 1));
    EXPECT_EQ(list[i]->info.is_default, i == 0 ? 1 : 0);
  }

  // No default printer in CUPS: the first printer stands in.
  ASSERT_EQ(CupsEnvironment::Run("lpadmin -x Q"), 0);
  CobolPrint again;
  ASSERT_EQ(again.build_printer_list_32(false), 1);
  const auto& rest = *again.GetPrinterList();
  ASSERT_EQ(rest.size(), 2u);
  EXPECT_EQ(Device(*rest[0]), "P");
  EXPECT_EQ(rest[0]->info.no_of_printers, 1);
  EXPECT_EQ(rest[0]->info.is_default, 1);
  EXPECT_EQ(rest[1]->info.no_of_printers, 2);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new CupsEnvironment());
  return RUN_ALL_TESTS();
}
