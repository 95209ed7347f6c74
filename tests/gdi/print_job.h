// A printer DC on a Letter page with quarter-inch margins, and a private
// temporary folder (TMPDIR) for the documents it prints and the files the
// GDI layer makes, removed afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <iterator>
#include <string>

#include "platform/codepage.h"
#include "platform/gdi/gdi.h"

namespace testsupport {

class PrintJob : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vnt-gdi-print-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    _dir = pattern;
    setenv("TMPDIR", _dir.c_str(), 1);
    _dc = LetterPrinter();
    ASSERT_NE(_dc, 0u);
  }
  // A printer DC on that page at a resolution (0: the default 600 dpi).
  static win::HDC LetterPrinter(int dpiX = 0, int dpiY = 0) {
    win::PrinterPage letter;
    letter.paperWidth = 21590;
    letter.paperLength = 27940;
    letter.marginLeft = letter.marginTop = letter.marginRight = letter.marginBottom = 635;  // quarter inch
    letter.dpiX = dpiX;
    letter.dpiY = dpiY;
    return win::CreatePrinterDC(u"Test Printer", letter);
  }
  void TearDown() override {
    win::SetPrintJobSink(nullptr);
    win::DeleteDC(_dc);
    unsetenv("TMPDIR");
    std::filesystem::remove_all(_dir);
  }
  // Starts a document named `name` printed to the file <name>.pdf of the
  // test's folder; its path, or "" when StartDocW failed.
  std::string StartFileDocument(const std::string& name) { return StartFileDocument(name, _dc); }
  std::string StartFileDocument(const std::string& name, win::HDC dc) {
    std::string path = _dir + "/" + name + ".pdf";
    std::u16string output = win::Utf8ToWide(path), title = win::Utf8ToWide(name);
    win::DOCINFOW doc{sizeof(win::DOCINFOW), title.c_str(), output.c_str(), nullptr, 0};
    return win::StartDocW(dc, &doc) > 0 ? path : std::string();
  }
  size_t FilesInDir() const {
    using std::filesystem::directory_iterator;
    return static_cast<size_t>(std::distance(directory_iterator(_dir), directory_iterator()));
  }
  std::string _dir;
  win::HDC _dc = 0;
};

}  // namespace testsupport
