// Print jobs end to end: a printer DC draws text, shapes and a DIB into a
// PDF, checked with poppler's pdfinfo and pdftotext; the sink sees the job
// from StartDoc to EndDoc or AbortDoc.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/gdi/gdi.h"
#include "platform/winerror.h"

using namespace win;
namespace fs = std::filesystem;

namespace {

std::string CommandOutput(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

// The value of a "Name:   value" line of pdfinfo.
std::string Field(std::string info, const std::string& name) {
  info.insert(0, "\n");
  size_t at = info.find("\n" + name + ":");
  if (at == std::string::npos) return {};
  size_t start = info.find_first_not_of(' ', at + name.size() + 2);
  return info.substr(start, info.find('\n', start) - start);
}

class TestSink : public PrintJobSink {
 public:
  int32_t StartJob(const PrintJobStart& job) override {
    started.push_back(WideToUtf8(job.docName) + "@" + WideToUtf8(job.device));
    return failStart ? 0 : 40 + static_cast<int32_t>(started.size());
  }
  bool SubmitJob(int32_t jobId, const std::string& pdfPath) override {
    submitted.push_back(jobId);
    std::ifstream in(pdfPath, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    lastPdf = bytes.str();
    lastPath = pdfPath;
    return true;
  }
  void CancelJob(int32_t jobId) override { cancelled.push_back(jobId); }

  bool failStart = false;
  std::vector<std::string> started;
  std::vector<int32_t> submitted, cancelled;
  std::string lastPdf, lastPath;
};

class PrintJob : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vnt-gdi-print-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    _dir = pattern;
    setenv("TMPDIR", _dir.c_str(), 1);
    PrinterPage letter;
    letter.paperWidth = 21590;
    letter.paperLength = 27940;
    letter.marginLeft = letter.marginTop = letter.marginRight = letter.marginBottom = 635;  // quarter inch
    _dc = CreatePrinterDC(u"Test Printer", letter);
    ASSERT_NE(_dc, 0u);
  }
  void TearDown() override {
    SetPrintJobSink(nullptr);
    DeleteDC(_dc);
    unsetenv("TMPDIR");
    fs::remove_all(_dir);
  }
  size_t FilesInDir() const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(_dir), fs::directory_iterator()));
  }
  std::string _dir;
  HDC _dc = 0;
};

// Draws two pages: text at one inch from the printable area's corner, lines,
// every shape and brush kind, and a 2 x 2 DIB.
void DrawDocument(HDC dc) {
  ASSERT_EQ(StartPage(dc), 1);
  HFONT font = CreateFontW(-MulDiv(12, 600, 72), 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"Courier New");
  HGDIOBJ oldFont = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  EXPECT_TRUE(TextOutW(dc, 600, 600, u"Hello PDF", 9));
  HPEN pen = CreatePen(PS_DASH, 1, RGB(255, 0, 0));
  HGDIOBJ oldPen = SelectObject(dc, pen);
  EXPECT_TRUE(MoveToEx(dc, 600, 900, nullptr));
  EXPECT_TRUE(LineTo(dc, 3000, 900));
  HBRUSH hatch = CreateHatchBrush(HS_DIAGCROSS, RGB(0, 0, 255));
  HGDIOBJ oldBrush = SelectObject(dc, hatch);
  EXPECT_TRUE(Rectangle(dc, 600, 1000, 1800, 1600));
  SelectObject(dc, GetStockObject(NULL_BRUSH));
  EXPECT_TRUE(RoundRect(dc, 2000, 1000, 3000, 1600, 15, 25));
  SelectObject(dc, GetStockObject(LTGRAY_BRUSH));
  EXPECT_TRUE(Ellipse(dc, 3200, 1000, 4000, 1600));
  RECT box{600, 1800, 3000, 2000};
  EXPECT_EQ(DrawTextW(dc, u"Right aligned", -1, &box, DT_RIGHT | DT_SINGLELINE | DT_NOPREFIX), 113);

  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colors[2];
  } info{{40, 2, 2, 1, 1, BI_RGB, 0, 0, 0, 0, 0}, {{0, 0, 0, 0}, {255, 255, 255, 0}}};
  const uint8_t bits[8] = {0x80, 0, 0, 0, 0x40, 0, 0, 0};  // a checkerboard, rows padded to 4
  SetStretchBltMode(dc, COLORONCOLOR);
  EXPECT_EQ(StretchDIBits(dc, 600, 2200, 1200, 1200, 0, 0, 2, 2, bits, reinterpret_cast<BITMAPINFO*>(&info),
                          DIB_RGB_COLORS, SRCCOPY),
            2);
  ASSERT_EQ(EndPage(dc), 1);
  ASSERT_EQ(StartPage(dc), 1);
  EXPECT_TRUE(TextOutW(dc, 0, 0, u"Second page \u00E9t\u00E9", 16));
  ASSERT_EQ(EndPage(dc), 1);
  SelectObject(dc, oldFont);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  EXPECT_TRUE(DeleteObject(font));
  EXPECT_TRUE(DeleteObject(pen));
  EXPECT_TRUE(DeleteObject(hatch));
}

TEST_F(PrintJob, PrintToFileWritesThePdf) {
  std::string path = _dir + "/out.pdf";
  std::u16string output = Utf8ToWide(path);
  DOCINFOW doc{sizeof(DOCINFOW), u"Invoice 7", output.c_str(), nullptr, 0};
  int job = StartDocW(_dc, &doc);
  ASSERT_GT(job, 0);
  EXPECT_EQ(StartDocW(_dc, &doc), SP_ERROR);  // one document at a time
  DrawDocument(_dc);
  ASSERT_EQ(EndDoc(_dc), 1);

  std::string info = CommandOutput("pdfinfo '" + path + "' 2>&1");
  EXPECT_EQ(Field(info, "Pages"), "2") << info;
  EXPECT_EQ(Field(info, "Page size"), "612 x 792 pts (letter)") << info;
  EXPECT_EQ(Field(info, "Title"), "Invoice 7") << info;
  std::string text = CommandOutput("pdftotext -layout '" + path + "' - 2>&1");
  EXPECT_NE(text.find("Hello PDF"), std::string::npos) << text;
  EXPECT_NE(text.find("Right aligned"), std::string::npos) << text;
  EXPECT_NE(text.find("Second page \xC3\xA9t\xC3\xA9"), std::string::npos) << text;

  // Device (600, 600) is one inch right of and below the printable area's
  // corner, which lies a quarter inch in: 90 points from the sheet's corner.
  std::string boxes = CommandOutput("pdftotext -f 1 -l 1 -bbox '" + path + "' - 2>&1");
  size_t word = boxes.find(">Hello<");
  ASSERT_NE(word, std::string::npos) << boxes;
  size_t line = boxes.rfind("<word", word);
  double xMin = 0, yMin = 0;
  ASSERT_EQ(sscanf(boxes.c_str() + line, "<word xMin=\"%lf\" yMin=\"%lf\"", &xMin, &yMin), 2);
  EXPECT_NEAR(xMin, 90.0, 1.0);
  EXPECT_NEAR(yMin, 90.0, 1.5);  // the cell's top; the glyphs begin a little lower
  EXPECT_EQ(FilesInDir(), 1u);   // nothing but the output

  // The 2 x 2 DIB is bottom-up: its first row (black, white) is drawn at the
  // bottom. Grey levels at 72 dpi in the middle of each quarter.
  auto grey = [&](int x, int y) {
    std::string pgm = CommandOutput("pdftoppm -f 1 -l 1 -r 72 -gray -x " + std::to_string(x) + " -y " +
                                    std::to_string(y) + " -W 1 -H 1 '" + path + "' 2>/dev/null");
    return pgm.empty() ? -1 : static_cast<int>(static_cast<unsigned char>(pgm.back()));
  };
  EXPECT_LT(grey(126, 318), 64);   // top left: black
  EXPECT_GT(grey(198, 318), 192);  // top right: white
  EXPECT_GT(grey(126, 390), 192);  // bottom left: white
  EXPECT_LT(grey(198, 390), 64);   // bottom right: black
}

TEST_F(PrintJob, SpooledJobsGoToTheSinkAndTheirFilesAreRemoved) {
  DOCINFOW doc{sizeof(DOCINFOW), u"Report", nullptr, nullptr, 0};
  SetLastError(0);
  EXPECT_EQ(StartDocW(_dc, &doc), SP_ERROR);  // no sink, no file
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);

  auto sink = std::make_shared<TestSink>();
  SetPrintJobSink(sink);
  int job = StartDocW(_dc, &doc);
  EXPECT_EQ(job, 41);
  ASSERT_EQ(sink->started, std::vector<std::string>{"Report@Test Printer"});
  DrawDocument(_dc);
  ASSERT_EQ(EndDoc(_dc), 1);
  EXPECT_EQ(sink->submitted, std::vector<int32_t>{41});
  EXPECT_EQ(sink->lastPdf.rfind("%PDF-", 0), 0u);
  EXPECT_EQ(sink->lastPath.rfind(_dir, 0), 0u);
  EXPECT_FALSE(fs::exists(sink->lastPath));

  // Aborted, or deleted with the document open: cancelled, nothing left.
  ASSERT_EQ(StartDocW(_dc, &doc), 42);
  ASSERT_EQ(StartPage(_dc), 1);
  EXPECT_EQ(AbortDoc(_dc), 1);
  EXPECT_EQ(EndDoc(_dc), SP_ERROR);
  ASSERT_EQ(StartDocW(_dc, &doc), 43);
  EXPECT_TRUE(DeleteDC(_dc));
  _dc = 0;
  EXPECT_EQ(sink->cancelled, (std::vector<int32_t>{42, 43}));
  EXPECT_EQ(FilesInDir(), 0u);

  sink->failStart = true;
  HDC again = CreatePrinterDC(u"Test Printer", PrinterPage{});
  EXPECT_EQ(StartDocW(again, &doc), SP_ERROR);
  EXPECT_TRUE(DeleteDC(again));
}

BOOL g_abortAnswer = TRUE;
int g_abortCalls = 0;
BOOL AbortAfterFirstPage(HDC, int) {
  ++g_abortCalls;
  return g_abortAnswer;
}

TEST_F(PrintJob, AbortProcedureCanStopTheDocument) {
  std::string path = _dir + "/aborted.pdf";
  std::u16string output = Utf8ToWide(path);
  DOCINFOW doc{sizeof(DOCINFOW), u"Stopped", output.c_str(), nullptr, 0};
  ASSERT_EQ(SetAbortProc(_dc, AbortAfterFirstPage), 1);
  ASSERT_GT(StartDocW(_dc, &doc), 0);
  ASSERT_EQ(StartPage(_dc), 1);
  EXPECT_EQ(EndPage(_dc), 1);
  g_abortAnswer = FALSE;
  ASSERT_EQ(StartPage(_dc), 1);
  EXPECT_EQ(EndPage(_dc), SP_ERROR);
  EXPECT_EQ(g_abortCalls, 2);
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(PrintJob, InformationContextsDoNotPrint) {
  HDC ic = CreatePrinterDC(u"Test Printer", PrinterPage{}, true);
  std::string path = _dir + "/ic.pdf";
  std::u16string output = Utf8ToWide(path);
  DOCINFOW doc{sizeof(DOCINFOW), u"IC", output.c_str(), nullptr, 0};
  EXPECT_EQ(StartDocW(ic, &doc), SP_ERROR);
  EXPECT_EQ(StartPage(ic), SP_ERROR);
  EXPECT_TRUE(DeleteDC(ic));
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
