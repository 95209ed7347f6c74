// Print jobs through the spooler layer, captured by the test backend of the
// private cupsd (winspool_test.cpp starts it).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "cupsenv.h"
#include "platform/codepage.h"
#include "platform/spooler/printjobs.h"
#include "platform/spooler/winspool.h"

namespace {

using namespace win;
using vnttest::CupsEnvironment;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The captured data of a job, once the backend has written it; "" when it
// does not appear in time.
std::string CapturedJob(DWORD id, std::string* info = nullptr) {
  std::string out = CupsEnvironment::JobsDir() + "/job-" + std::to_string(id) + ".out";
  for (int i = 0; i < 200 && !std::filesystem::exists(out); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (info) *info = ReadFile(CupsEnvironment::JobsDir() + "/job-" + std::to_string(id) + ".info");
  return ReadFile(out);
}

class Jobs : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CupsEnvironment::Ready());
    ASSERT_TRUE(OpenPrinterA(vnttest::kRawQueue, &_printer, nullptr)) << GetLastError();
  }
  void TearDown() override { ClosePrinter(_printer); }

  DWORD Start(const char* title, const char* output = nullptr, const char* dataType = "RAW") {
    DOC_INFO_1A doc{const_cast<char*>(title), const_cast<char*>(output), const_cast<char*>(dataType)};
    return StartDocPrinterA(_printer, 1, reinterpret_cast<const BYTE*>(&doc));
  }

  BOOL Write(std::string_view text) {
    DWORD written = 0;
    BOOL ok = WritePrinter(_printer, text.data(), static_cast<DWORD>(text.size()), &written);
    EXPECT_EQ(written, ok ? text.size() : 0u);
    return ok;
  }

  // GetJob level 1; false when the job is gone (the last error says why).
  bool Job(DWORD id, JOB_INFO_1W& info, std::vector<BYTE>& storage) {
    DWORD needed = 0;
    if (GetJobW(_printer, id, 1, nullptr, 0, &needed)) return false;
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return false;
    storage.assign(needed, 0);
    if (!GetJobW(_printer, id, 1, storage.data(), needed, &needed)) return false;
    info = *reinterpret_cast<JOB_INFO_1W*>(storage.data());
    return true;
  }

  HANDLE32 _printer = 0;
};

TEST_F(Jobs, RawDocumentReachesThePrinterByteForByte) {
  DWORD id = Start("Report 1");
  ASSERT_NE(id, 0u) << GetLastError();
  ASSERT_TRUE(StartPagePrinter(_printer));
  ASSERT_TRUE(Write("ABC\r\n"));
  ASSERT_TRUE(Write(std::string("\x1b\x00\xff", 3)));
  ASSERT_TRUE(EndPagePrinter(_printer));

  JOB_INFO_1W info;
  std::vector<BYTE> storage;
  ASSERT_TRUE(Job(id, info, storage)) << GetLastError();
  EXPECT_EQ(info.JobId, id);
  EXPECT_EQ(WideToUtf8(info.pDocument), "Report 1");
  EXPECT_EQ(WideToUtf8(info.pPrinterName), vnttest::kRawQueue);
  EXPECT_TRUE(info.Status & JOB_STATUS_SPOOLING) << info.Status;

  ASSERT_TRUE(EndDocPrinter(_printer)) << GetLastError();
  std::string infoText;
  EXPECT_EQ(CapturedJob(id, &infoText), std::string("ABC\r\n\x1b\x00\xff", 8));
  EXPECT_NE(infoText.find("title=Report 1"), std::string::npos) << infoText;

  // Printed jobs leave the queue, as on Windows.
  for (int i = 0; i < 100 && Job(id, info, storage); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_FALSE(Job(id, info, storage));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(Jobs, DocumentStateIsChecked) {
  EXPECT_FALSE(StartPagePrinter(_printer));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_STATE);
  EXPECT_FALSE(Write("x"));
  EXPECT_FALSE(EndDocPrinter(_printer));
  EXPECT_EQ(Start("Bad type", nullptr, "EMF"), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATATYPE);
  DWORD id = Start("Twice");
  ASSERT_NE(id, 0u);
  EXPECT_EQ(Start("Twice again"), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_STATE);
  EXPECT_TRUE(AbortPrinter(_printer));
}

TEST_F(Jobs, PauseResumeAndCancel) {
  // Held while its data still arrives, so it cannot print before the pause.
  DWORD held = Start("Held");
  ASSERT_NE(held, 0u);
  ASSERT_TRUE(Write("held data"));
  ASSERT_TRUE(SetJobW(_printer, held, 0, nullptr, JOB_CONTROL_PAUSE)) << GetLastError();
  ASSERT_TRUE(EndDocPrinter(_printer)) << GetLastError();
  JOB_INFO_1W info;
  std::vector<BYTE> storage;
  ASSERT_TRUE(Job(held, info, storage)) << GetLastError();
  EXPECT_TRUE(info.Status & JOB_STATUS_PAUSED) << info.Status;
  EXPECT_EQ(info.Position, 1u);
  ASSERT_TRUE(SetJobW(_printer, held, 0, nullptr, JOB_CONTROL_RESUME)) << GetLastError();
  EXPECT_EQ(CapturedJob(held), "held data");

  DWORD cancelled = Start("Cancelled");
  ASSERT_NE(cancelled, 0u);
  ASSERT_TRUE(Write("never printed"));
  ASSERT_TRUE(AbortPrinter(_printer)) << GetLastError();
  EXPECT_FALSE(Job(cancelled, info, storage));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(SetJobW(_printer, cancelled, 0, nullptr, JOB_CONTROL_CANCEL));
  EXPECT_FALSE(SetJobW(_printer, held, 0, nullptr, 9));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(SetJobW(_printer, held, 1, nullptr, JOB_CONTROL_PAUSE));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_LEVEL);
}

TEST_F(Jobs, JobOfAnotherPrinterIsNotFound) {
  DWORD id = Start("Mine");
  ASSERT_NE(id, 0u);
  HANDLE32 other = 0;
  ASSERT_TRUE(OpenPrinterA(vnttest::kOfficeQueue, &other, nullptr));
  DWORD needed = 0;
  EXPECT_FALSE(GetJobA(other, id, 1, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(ClosePrinter(other));
  EXPECT_TRUE(ClosePrinter(_printer)) << "closing with an open document cancels it";
  _printer = 0;
  ASSERT_TRUE(OpenPrinterA(vnttest::kRawQueue, &_printer, nullptr));
  JOB_INFO_1W info;
  std::vector<BYTE> storage;
  EXPECT_FALSE(Job(id, info, storage));
}

TEST_F(Jobs, PrintToFile) {
  std::string path = CupsEnvironment::JobsDir() + "/to-file.prn";
  DWORD id = Start("File", path.c_str());
  ASSERT_NE(id, 0u) << GetLastError();
  ASSERT_TRUE(Write("to the file"));
  ASSERT_TRUE(EndDocPrinter(_printer));
  EXPECT_EQ(ReadFile(path), "to the file");
}

TEST_F(Jobs, DrawnDocumentWithItsSettings) {
  DEVMODEW dm{};
  dm.dmSize = sizeof(dm);
  dm.dmFields = DM_PAPERSIZE | DM_DUPLEX | DM_COPIES | DM_COLOR;
  dm.dmPaperSize = DMPAPER_LETTER;
  dm.dmDuplex = DMDUP_VERTICAL;
  dm.dmCopies = 2;
  dm.dmColor = DMCOLOR_MONOCHROME;
  std::vector<std::pair<std::string, std::string>> options;
  ASSERT_TRUE(rurCupsJobOptions(u"VntOffice", &dm, options));
  auto has = [&](const std::string& name, const std::string& value) {
    for (const auto& option : options) {
      if (option.first == name) return option.second == value;
    }
    return false;
  };
  EXPECT_TRUE(has("media", "na_letter_8.5x11in"));
  EXPECT_TRUE(has("sides", "two-sided-long-edge"));
  EXPECT_TRUE(has("copies", "2"));
  EXPECT_TRUE(has("print-color-mode", "monochrome"));
  EXPECT_TRUE(has("multiple-document-handling", "separate-documents-collated-copies"));
  EXPECT_TRUE(has("media-source", "auto"));

  int32_t id = rurCupsStartJob(u"VntOffice", u"Drawn", &dm);
  ASSERT_GT(id, 0) << GetLastError();
  std::string pdf = CupsEnvironment::JobsDir() + "/drawn.pdf";
  std::ofstream(pdf) << "%PDF-1.4\n% test document\n%%EOF\n";
  ASSERT_TRUE(rurCupsSubmitJobFile(id, pdf, "application/pdf")) << GetLastError();
  std::string info;
  EXPECT_EQ(CapturedJob(static_cast<DWORD>(id), &info), "%PDF-1.4\n% test document\n%%EOF\n");
  EXPECT_NE(info.find("copies=2"), std::string::npos) << info;
  EXPECT_NE(info.find("sides=two-sided-long-edge"), std::string::npos) << info;

  int32_t cancelled = rurCupsStartJob(u"VntOffice", u"Dropped", nullptr);
  ASSERT_GT(cancelled, 0);
  EXPECT_TRUE(rurCupsCancelJob(cancelled));
  EXPECT_FALSE(rurCupsSubmitJobFile(cancelled, pdf, "application/pdf")) << "a cancelled job is forgotten";
}

}  // namespace
