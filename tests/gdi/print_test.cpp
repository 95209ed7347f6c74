// Print jobs end to end: a printer DC draws text, shapes and a DIB into a
// PDF, checked with poppler's pdfinfo and pdftotext; the sink sees the job
// from StartDoc to EndDoc or AbortDoc.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/gdi/directpdf.h"
#include "platform/gdi/gdi.h"
#include "platform/winerror.h"
#include "tests/gdi/print_job.h"
#include "tests/support/command_output.h"

using namespace win;
namespace fs = std::filesystem;

namespace {

using testsupport::CommandOutput;
using testsupport::PrintJob;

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

// A document of text alone is written by our own PDF writer; the first
// drawing of anything else hands it to cairo, which draws it all again. The
// two must print the same: the same words at the same places, the same
// pixels.
class TextDocument : public PrintJob {
 protected:
  struct Word {
    std::string text;
    double box[4];
  };
  // pdftotext's words with their boxes, in reading order.
  static std::vector<Word> Words(const std::string& pdf) {
    std::string all = CommandOutput("pdftotext -bbox '" + pdf + "' -");
    std::vector<Word> words;
    for (size_t at = all.find("<word "); at != std::string::npos; at = all.find("<word ", at + 1)) {
      Word w;
      if (std::sscanf(all.c_str() + at, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"", &w.box[0],
                      &w.box[1], &w.box[2], &w.box[3]) != 4)
        continue;
      size_t start = all.find('>', at) + 1;
      w.text = all.substr(start, all.find('<', start) - start);
      words.push_back(w);
    }
    return words;
  }
  struct Gray {
    int width = 0, height = 0;
    std::string pixels;
    int At(int x, int y) const { return static_cast<uint8_t>(pixels[size_t(y) * size_t(width) + size_t(x)]); }
    bool Near(const Gray& other, int x, int y) const {
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          int u = x + dx, v = y + dy;
          if (u >= 0 && v >= 0 && u < width && v < height && std::abs(At(x, y) - other.At(u, v)) <= 64) return true;
        }
      return false;
    }
  };
  // A page at 150 dots an inch, in grey.
  Gray Render(const std::string& pdf, int page) {
    std::string p = std::to_string(page), base = _dir + "/page";
    CommandOutput("pdftoppm -r 150 -gray -singlefile -f " + p + " -l " + p + " '" + pdf + "' '" + base + "'");
    std::ifstream in(base + ".pgm", std::ios::binary);
    Gray gray;
    std::string magic;
    int depth = 0;
    in >> magic >> gray.width >> gray.height >> depth;
    in.get();
    gray.pixels.assign(std::istreambuf_iterator<char>(in), {});
    return gray;
  }

  // Prints three pages of text, in several fonts, colours and backgrounds; `then` draws after the last text.
  std::string Print(const std::string& name, void (*then)(HDC)) {
    std::string path = StartFileDocument(name);
    EXPECT_FALSE(path.empty());
    struct Face {
      const char16_t* name;
      int points, width, weight;
    };
    const Face faces[] = {{u"Courier New", 10, 0, FW_NORMAL}, {u"Courier New", 12, 0, FW_BOLD},
                          {u"Arial", 11, 0, FW_NORMAL},        {u"Times New Roman", 14, 0, FW_NORMAL},
                          {u"Courier New", 10, 40, FW_NORMAL}, {u"MS Mincho", 12, 0, FW_NORMAL}};
    for (int page = 0; page < 3; ++page) {
      EXPECT_EQ(StartPage(_dc), 1);
      int y = 100;
      for (const Face& face : faces) {
        HFONT font = CreateFontW(-MulDiv(face.points, 600, 72), face.width, 0, 0, face.weight, 0, 0, 0, 0, 0, 0, 0,
                                 0, face.name);
        HGDIOBJ old = SelectObject(_dc, font);
        SetBkMode(_dc, page == 1 ? OPAQUE : TRANSPARENT);
        SetTextColor(_dc, page == 2 ? RGB(200, 0, 0) : RGB(0, 0, 0));
        std::u16string line = u"Page " + Utf8ToWide(std::to_string(page + 1)) + u" AVA fi ff -> WAVE 0123 (x) {y}";
        EXPECT_TRUE(TextOutW(_dc, 300, y, line.c_str(), static_cast<int>(line.size())));
        EXPECT_TRUE(TextOutW(_dc, 2500, y + 150, u"accents \u00E9t\u00E9 \u65E5\u672C", 12));
        const INT dx[] = {120, 120, 120, 120};
        EXPECT_TRUE(ExtTextOutW(_dc, 300, y + 300, 0, nullptr, u"CELL", 4, dx));
        SelectObject(_dc, old);
        DeleteObject(font);
        y += 500;
      }
      if (page == 2 && then) then(_dc);
      EXPECT_EQ(EndPage(_dc), 1);
    }
    EXPECT_EQ(EndDoc(_dc), 1);
    return path;
  }
};

TEST_F(TextDocument, PrintsTheSameWrittenDirectlyAsThroughCairo) {
  std::string direct = Print("direct", nullptr);
  // A line of no length with no pen draws nothing, but it is not text.
  std::string cairo = Print("cairo", [](HDC dc) {
    SelectObject(dc, GetStockObject(NULL_PEN));
    MoveToEx(dc, 10, 10, nullptr);
    LineTo(dc, 10, 10);
  });
  EXPECT_EQ(Field(CommandOutput("pdfinfo '" + direct + "'"), "Producer"), "");
  EXPECT_NE(Field(CommandOutput("pdfinfo '" + cairo + "'"), "Producer").find("cairo"), std::string::npos);
  EXPECT_EQ(Field(CommandOutput("pdfinfo '" + direct + "'"), "Pages"), "3");

  // The same words in the same boxes. cairo places glyphs to within a tenth
  // of a point or so (its text operators round and carry the error); our
  // writer places each where GDI measured it.
  std::vector<Word> words = Words(direct), cairoWords = Words(cairo);
  ASSERT_EQ(words.size(), cairoWords.size());
  ASSERT_GT(words.size(), 100u);
  for (size_t i = 0; i < words.size(); ++i) {
    EXPECT_EQ(words[i].text, cairoWords[i].text);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(words[i].box[k], cairoWords[i].box[k], 0.25) << words[i].text;
  }
  EXPECT_TRUE(std::any_of(words.begin(), words.end(), [](const Word& w) { return w.text == "\u00E9t\u00E9"; }));

  // The same pixels, but for the edges that move with cairo's tenths: a
  // pixel counts when nothing within one pixel of it in the other page is
  // close to it (a glyph missing or in another font or size gives hundreds).
  for (int page = 1; page <= 3; ++page) {
    Gray a = Render(direct, page), b = Render(cairo, page);
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.pixels.size(), b.pixels.size());
    size_t inked = 0, differ = 0;
    for (int y = 0; y < a.height; ++y)
      for (int x = 0; x < a.width; ++x) {
        inked += a.At(x, y) < 128;
        differ += !a.Near(b, x, y) || !b.Near(a, x, y);
      }
    EXPECT_GT(inked, 5000u) << "page " << page;
    EXPECT_LT(differ, inked / 200) << "page " << page << ": " << differ << " of " << inked << " inked pixels differ";
  }
}

// Each drawing the writer cannot make hands the document to cairo, with all
// it drew before: the pages before and the text before on the same page.
TEST_F(TextDocument, WhatTheWriterCannotDrawHandsTheWholeDocumentToCairo) {
  struct Case {
    const char* name;
    void (*draw)(HDC);
  };
  auto textIn = [](HDC dc, const char16_t* face, int weight, bool italic, int escapement) {
    HFONT font = CreateFontW(-100, 0, escapement, 0, weight, italic, 0, 0, 0, 0, 0, 0, 0, face);
    HGDIOBJ old = SelectObject(dc, font);
    EXPECT_TRUE(TextOutW(dc, 2000, 2000, u"HANDED", 6));
    SelectObject(dc, old);
    DeleteObject(font);
  };
  static decltype(textIn)* text = &textIn;
  const Case cases[] = {
      {"a line", [](HDC dc) { MoveToEx(dc, 100, 3000, nullptr), LineTo(dc, 3000, 3000); }},
      {"a rectangle", [](HDC dc) { Rectangle(dc, 100, 3000, 900, 3400); }},
      {"rotated text", [](HDC dc) { (*text)(dc, u"Courier New", FW_NORMAL, false, 900); }},
      {"an emboldened face", [](HDC dc) { (*text)(dc, u"MS Mincho", FW_BOLD, false, 0); }},
      {"a slanted face", [](HDC dc) { (*text)(dc, u"MS Mincho", FW_NORMAL, true, 0); }},
      {"clipped text",
       [](HDC dc) {
         RECT clip{2000, 2000, 2600, 2100};
         EXPECT_TRUE(ExtTextOutW(dc, 2000, 2000, ETO_CLIPPED, &clip, u"HANDED", 6, nullptr));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = StartFileDocument("handed");
    ASSERT_FALSE(path.empty());
    HFONT font = CreateFontW(-100, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"Courier New");
    HGDIOBJ old = SelectObject(_dc, font);
    ASSERT_EQ(StartPage(_dc), 1);
    EXPECT_TRUE(TextOutW(_dc, 100, 100, u"FIRST", 5));
    ASSERT_EQ(EndPage(_dc), 1);
    ASSERT_EQ(StartPage(_dc), 1);
    EXPECT_TRUE(TextOutW(_dc, 100, 100, u"BEFORE", 6));
    c.draw(_dc);
    EXPECT_TRUE(TextOutW(_dc, 100, 1000, u"AFTER", 5));
    ASSERT_EQ(EndPage(_dc), 1);
    SelectObject(_dc, old);
    DeleteObject(font);
    ASSERT_EQ(EndDoc(_dc), 1);
    EXPECT_NE(Field(CommandOutput("pdfinfo '" + path + "'"), "Producer").find("cairo"), std::string::npos);
    EXPECT_EQ(CommandOutput("pdftotext -f 1 -l 1 '" + path + "' - | tr -s ' \\n' ' '"), "FIRST \f");
    std::string second = CommandOutput("pdftotext -f 2 -l 2 '" + path + "' -");
    EXPECT_NE(second.find("BEFORE"), std::string::npos) << second;
    EXPECT_NE(second.find("AFTER"), std::string::npos) << second;
  }
}

// A document that cannot be written whole fails at its end and leaves no
// file, whoever wrote it.
TEST_F(TextDocument, ADocumentThatCannotBeWrittenFails) {
  for (bool textOnly : {true, false}) {
    SCOPED_TRACE(textOnly ? "text alone" : "text and a line");
    std::string path = StartFileDocument("full");
    ASSERT_FALSE(path.empty());
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 4096;  // a disk that fills at the first page
    std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    HFONT font = CreateFontW(-100, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"Arial");
    HGDIOBJ oldFont = SelectObject(_dc, font);
    for (int page = 0; page < 5; ++page) {
      StartPage(_dc);
      for (int line = 0; line < 40; ++line) TextOutW(_dc, 100, 100 + line * 120, u"The quick brown fox", 19);
      if (!textOnly) MoveToEx(_dc, 0, 0, nullptr), LineTo(_dc, 100, 100);
      EndPage(_dc);
    }
    SetLastError(0);
    EXPECT_EQ(EndDoc(_dc), SP_ERROR);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WRITE_FAULT));
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, SIG_DFL);
    SelectObject(_dc, oldFont);
    DeleteObject(font);
    EXPECT_FALSE(fs::exists(path));
  }
}

// cairo's drawing context keeps its first error and draws nothing more: a
// document whose context met one fails at its end as one that could not be
// written, and leaves no file; its spooled job is cancelled.
TEST_F(TextDocument, ADocumentWhoseDrawingFailedFailsAtItsEnd) {
  auto sink = std::make_shared<TestSink>();
  for (bool spooled : {false, true}) {
    SCOPED_TRACE(spooled ? "spooled" : "printed to a file");
    std::string path;
    if (spooled) {
      SetPrintJobSink(sink);
      DOCINFOW doc{sizeof(DOCINFOW), u"Report", nullptr, nullptr, 0};
      ASSERT_GT(StartDocW(_dc, &doc), 0);
    } else {
      path = StartFileDocument("failed");
      ASSERT_FALSE(path.empty());
    }
    ASSERT_EQ(StartPage(_dc), 1);
    EXPECT_TRUE(TextOutW(_dc, 100, 100, u"FIRST", 5));
    EXPECT_TRUE(MoveToEx(_dc, 0, 0, nullptr) && LineTo(_dc, 100, 100));  // cairo draws the document
    cairo_scale(win::gdi::FindDc(_dc)->cr, 0, 0);                       // a transform cairo refuses
    ASSERT_EQ(EndPage(_dc), 1);
    ASSERT_EQ(StartPage(_dc), 1);
    EXPECT_TRUE(TextOutW(_dc, 100, 100, u"LOST", 4));
    ASSERT_EQ(EndPage(_dc), 1);
    SetLastError(0);
    EXPECT_EQ(EndDoc(_dc), SP_ERROR);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WRITE_FAULT));
    EXPECT_EQ(FilesInDir(), 0u);
  }
  EXPECT_TRUE(sink->submitted.empty());
  EXPECT_EQ(sink->cancelled, std::vector<int32_t>{41});
}

// A Unicode noncharacter prints as U+FFFD, and all around it prints, whoever
// writes the document; a title holding one is the document's title with
// U+FFFD (cairo refuses either as it stands, and then draws nothing more).
TEST_F(TextDocument, ANoncharacterPrintsAsTheReplacementCharacter) {
  std::string path = _dir + "/noncharacter.pdf";
  std::u16string output = Utf8ToWide(path);
  const std::pair<const char*, std::u16string> kNoncharacters[] = {
      {"U+FFFF", u"\uFFFF"}, {"U+FDD0", u"\uFDD0"}, {"U+10FFFE", u"\U0010FFFE"}};
  for (bool line : {false, true}) {
    for (const auto& [name, noncharacter] : kNoncharacters) {
      SCOPED_TRACE(std::string(name) + (line ? " and a line" : ""));
      std::u16string title = u"Title " + noncharacter;
      DOCINFOW doc{sizeof(DOCINFOW), title.c_str(), output.c_str(), nullptr, 0};
      ASSERT_GT(StartDocW(_dc, &doc), 0);
      HFONT font = CreateFontW(-100, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"Courier New");
      HGDIOBJ old = SelectObject(_dc, font);
      ASSERT_EQ(StartPage(_dc), 1);
      EXPECT_TRUE(TextOutW(_dc, 100, 100, u"FIRST", 5));
      std::u16string middle = u"A" + noncharacter + u"B";
      EXPECT_TRUE(TextOutW(_dc, 100, 300, middle.c_str(), static_cast<int>(middle.size())));
      if (line) {
        EXPECT_TRUE(MoveToEx(_dc, 0, 0, nullptr) && LineTo(_dc, 100, 100));
      }
      EXPECT_TRUE(TextOutW(_dc, 100, 500, u"LAST", 4));
      ASSERT_EQ(EndPage(_dc), 1);
      ASSERT_EQ(StartPage(_dc), 1);
      EXPECT_TRUE(TextOutW(_dc, 100, 100, u"PAGE TWO", 8));
      ASSERT_EQ(EndPage(_dc), 1);
      SelectObject(_dc, old);
      DeleteObject(font);
      ASSERT_EQ(EndDoc(_dc), 1);
      EXPECT_EQ(CommandOutput("pdftotext '" + path + "' - | tr -s ' \n' ' '"),
                "FIRST A\xEF\xBF\xBD" "B LAST \fPAGE TWO \f");
      EXPECT_EQ(Field(CommandOutput("pdfinfo '" + path + "'"), "Title"), "Title \xEF\xBF\xBD");
    }
  }
}

// A font larger than the font engine sets is held to the largest size it
// sets. cairo kept a face that failed at a size in error for good, once the
// face was in use: all it drew later in that file was blank.
TEST_F(TextDocument, AFontLargerThanTheEngineSetsLeavesItsFaceDrawable) {
  std::string path = StartFileDocument("huge");
  ASSERT_FALSE(path.empty());
  HFONT small = CreateFontW(-100, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"Courier New");
  HFONT huge = CreateFontW(-100000, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"Courier New");
  HGDIOBJ old = SelectObject(_dc, small);
  ASSERT_EQ(StartPage(_dc), 1);
  EXPECT_TRUE(TextOutW(_dc, 100, 100, u"SMALL BEFORE", 12));
  SelectObject(_dc, huge);
  EXPECT_TRUE(TextOutW(_dc, 0, 0, u"H", 1));
  ASSERT_EQ(EndPage(_dc), 1);
  SelectObject(_dc, small);
  ASSERT_EQ(StartPage(_dc), 1);
  EXPECT_TRUE(MoveToEx(_dc, 0, 0, nullptr) && LineTo(_dc, 100, 100));  // cairo draws the document
  EXPECT_TRUE(TextOutW(_dc, 100, 100, u"SMALL AFTER", 11));
  ASSERT_EQ(EndPage(_dc), 1);
  SelectObject(_dc, old);
  DeleteObject(huge);
  DeleteObject(small);
  ASSERT_EQ(EndDoc(_dc), 1);
  std::string second = CommandOutput("pdftotext -f 2 -l 2 '" + path + "' -");
  EXPECT_NE(second.find("SMALL AFTER"), std::string::npos) << second;
}

// A document ended before its first page has one blank page, as cairo's.
TEST_F(TextDocument, ADocumentOfNoPageHasABlankOne) {
  std::string path = StartFileDocument("empty");
  ASSERT_FALSE(path.empty());
  ASSERT_EQ(EndDoc(_dc), 1);
  std::string info = CommandOutput("pdfinfo '" + path + "'");
  EXPECT_EQ(Field(info, "Pages"), "1") << info;
  EXPECT_EQ(Field(info, "Page size"), "612 x 792 pts (letter)") << info;
}

// A document whose log of text reaches its limit goes on in cairo, whole.
TEST_F(TextDocument, ALongDocumentGoesOnInCairoPastTheLogsLimit) {
  win::gdi::SetDirectPdfLogLimit(8 * 1024);  // a few pages of twenty lines
  std::string path = StartFileDocument("long");
  ASSERT_FALSE(path.empty());
  HFONT font = CreateFontW(-100, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"Courier New");
  HGDIOBJ old = SelectObject(_dc, font);
  for (int page = 1; page <= 10; ++page) {
    ASSERT_EQ(StartPage(_dc), 1);
    for (int line = 0; line < 20; ++line) {
      std::u16string text = u"Page " + Utf8ToWide(std::to_string(page)) + u" line " + Utf8ToWide(std::to_string(line));
      EXPECT_TRUE(TextOutW(_dc, 100, 100 + line * 120, text.c_str(), static_cast<int>(text.size())));
    }
    ASSERT_EQ(EndPage(_dc), 1);
  }
  SelectObject(_dc, old);
  DeleteObject(font);
  ASSERT_EQ(EndDoc(_dc), 1);
  win::gdi::SetDirectPdfLogLimit(size_t(32) << 20);
  std::string info = CommandOutput("pdfinfo '" + path + "'");
  EXPECT_NE(Field(info, "Producer").find("cairo"), std::string::npos) << info;
  EXPECT_EQ(Field(info, "Pages"), "10") << info;
  for (int page : {1, 5, 10}) {
    std::string p = std::to_string(page);
    std::string text = CommandOutput("pdftotext -f " + p + " -l " + p + " '" + path + "' -");
    EXPECT_NE(text.find("Page " + p + " line 0"), std::string::npos) << text;
    EXPECT_NE(text.find("Page " + p + " line 19"), std::string::npos) << text;
  }
}
