// Workers measure and draw on their own DCs at the same time; cairo and
// pango underneath are shared and must give every thread the same answers.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/gdi/gdi.h"

using namespace win;

TEST(GdiThreads, ConcurrentMeasuringAgrees) {
  std::atomic<int> wrong{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&wrong, t] {
      for (int i = 0; i < 20; ++i) {
        HDC dc = CreatePrinterDC(u"threads", PrinterPage{}, true);
        HFONT font = CreateFontW(-83, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, t % 2 ? u"Arial" : u"Courier New");
        SelectObject(dc, font);
        SIZE size{};
        GetTextExtentPoint32W(dc, u"0123456789", 10, &size);
        if (size.cx != (t % 2 ? 460 : 500)) ++wrong;
        Rectangle(dc, 0, 0, 100, 100);
        SelectObject(dc, GetStockObject(DEVICE_DEFAULT_FONT));
        DeleteObject(font);
        DeleteDC(dc);
        HGLOBAL block = GlobalAlloc(GHND, 64);
        if (!GlobalLock(block)) ++wrong;
        GlobalUnlock(block);
        GlobalFree(block);
      }
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(wrong.load(), 0);
}

// Print jobs at the same time on DCs of their own, text alone (our PDF
// writer) or text and a line (handed to cairo): each ends without a fault.
TEST(GdiThreads, ConcurrentDocumentsEachEndWhole) {
  std::atomic<int> failed{0};
  std::vector<std::thread> workers;
  std::string dir = testing::TempDir();
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&failed, &dir, t] {
      for (int i = 0; i < 3; ++i) {
        HDC dc = CreatePrinterDC(u"threads", PrinterPage{});
        std::u16string path(dir.begin(), dir.end());
        path += u"/threads-" + std::u16string(1, char16_t(u'0' + t)) + u".pdf";
        DOCINFOW doc{sizeof(DOCINFOW), u"Threads", path.c_str(), nullptr, 0};
        HFONT font = CreateFontW(-83, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, t % 2 ? u"Arial" : u"Courier New");
        SelectObject(dc, font);
        if (StartDocW(dc, &doc) <= 0) ++failed;
        for (int page = 0; page < 3; ++page) {
          StartPage(dc);
          for (int line = 0; line < 20; ++line) TextOutW(dc, 100, 100 + line * 100, u"0123456789 ABC", 14);
          if (t >= 2 && page == 1) Rectangle(dc, 0, 0, 100, 100);
          EndPage(dc);
        }
        if (EndDoc(dc) != 1) ++failed;
        SelectObject(dc, GetStockObject(DEVICE_DEFAULT_FONT));
        DeleteObject(font);
        DeleteDC(dc);
      }
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(failed.load(), 0);
}
