// A printer device context made from a printer name draws on that printer's
// page and its document becomes one CUPS job with the context's settings.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "cupsenv.h"
#include "platform/gdi/gdi.h"
#include "platform/spooler/devmode.h"
#include "platform/spooler/winspool.h"

namespace {

using namespace win;
using vnttest::CupsEnvironment;

std::string WaitForFile(const std::string& path) {
  for (int i = 0; i < 200 && !std::filesystem::exists(path); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(GdiOnCups, PageComesFromThePrinterAndTheJobCarriesTheSettings) {
  ASSERT_TRUE(CupsEnvironment::Ready());
  DEVMODEW dm{};
  dm.dmSize = sizeof(dm);
  dm.dmFields = DM_PAPERSIZE | DM_COPIES | DM_DUPLEX | DM_ORIENTATION;
  dm.dmPaperSize = DMPAPER_LETTER;
  dm.dmCopies = 3;
  dm.dmDuplex = DMDUP_VERTICAL;
  dm.dmOrientation = DMORIENT_LANDSCAPE;

  HDC dc = CreateDCW(u"winspool", u"VntOffice", nullptr, &dm);
  ASSERT_NE(dc, 0u) << GetLastError();
  // Letter landscape at the queue's 600 dpi.
  EXPECT_EQ(GetDeviceCaps(dc, PHYSICALWIDTH), 6600);
  EXPECT_EQ(GetDeviceCaps(dc, PHYSICALHEIGHT), 5100);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 600);

  DOCINFOW doc{};
  doc.cbSize = sizeof doc;
  doc.lpszDocName = u"Landscape report";
  int job = StartDocW(dc, &doc);
  ASSERT_GT(job, 0) << GetLastError();
  ASSERT_GT(StartPage(dc), 0);
  ASSERT_TRUE(TextOutW(dc, 100, 100, u"Hello", 5));
  ASSERT_GT(EndPage(dc), 0);
  ASSERT_GT(EndDoc(dc), 0) << GetLastError();
  EXPECT_TRUE(DeleteDC(dc));

  std::string base = CupsEnvironment::JobsDir() + "/job-" + std::to_string(job);
  std::string data = WaitForFile(base + ".out");
  EXPECT_EQ(data.rfind("%PDF-", 0), 0u);
  std::string info = WaitForFile(base + ".info");
  EXPECT_NE(info.find("title=Landscape report"), std::string::npos) << info;
  EXPECT_NE(info.find("copies=3"), std::string::npos) << info;
  EXPECT_NE(info.find("sides=two-sided-long-edge"), std::string::npos) << info;
}

TEST(GdiOnCups, UnknownPrinterIsRefused) {
  ASSERT_TRUE(CupsEnvironment::Ready());
  EXPECT_EQ(CreateDCW(u"winspool", u"NoSuchQueue", nullptr, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new vnttest::CupsEnvironment());
  return RUN_ALL_TESTS();
}
