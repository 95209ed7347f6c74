// The spooler library loaded by path and driven through w_spooler as a COBOL
// host drives it, with the host's call-backs answering from a table the test
// fills, against the private cupsd (its capture backend writes each job to
// a file). Output is checked with poppler's tools.
#pragma once

#include <gtest/gtest.h>

#include <cups/cups.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cupsenv.h"
#include "loaded_library.h"
#include "printwell/printerinfo.h"
#include "printwell/printrecords.h"
#include "printwell/printwell.h"
#include "tests/support/command_output.h"

namespace pwtest {

using vnttest::CupsEnvironment;

// The host's configuration values, as the call-backs answer them.
struct HostValues {
  std::map<std::string, bool> bools;
  std::map<std::string, int16_t> shorts;
  std::map<std::string, std::string> strings;
};
inline HostValues& Values() {
  static HostValues values;
  return values;
}

inline char GetBool(const char* name, int32_t) {
  auto it = Values().bools.find(name);
  return it != Values().bools.end() && it->second ? 1 : 0;
}
inline int16_t GetShort(const char* name, int32_t) {
  auto it = Values().shorts.find(name);
  return it == Values().shorts.end() ? 0 : it->second;
}
inline const char* GetString(const char* name, int32_t) {
  auto it = Values().strings.find(name);
  return it == Values().strings.end() ? nullptr : it->second.c_str();
}
inline void FontInfo(int32_t, uint32_t, void*, uint32_t) {}
inline char DecimalPoint(int32_t) { return '.'; }
inline int32_t CheckMessage(int32_t) { return 0; }

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The output of a command (stdout), "" when it fails to start.
inline std::string Run(const std::string& command) { return testsupport::CommandOutput(command); }

// The data the capture backend wrote for a job; "" when none appears in time.
inline std::string Captured(int32_t job, std::string* info = nullptr, int waitMs = 15000) {
  std::string out = CupsEnvironment::JobsDir() + "/job-" + std::to_string(job) + ".out";
  for (int i = 0; i < waitMs / 50 && !std::filesystem::exists(out); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (info) *info = ReadFile(CupsEnvironment::JobsDir() + "/job-" + std::to_string(job) + ".info");
  return ReadFile(out);
}

inline std::string CapturedPath(int32_t job) {
  return CupsEnvironment::JobsDir() + "/job-" + std::to_string(job) + ".out";
}

// The IPP state of a job of the private scheduler (0 when unknown).
inline int JobState(int32_t job) {
  cups_job_t* jobs = nullptr;
  int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
  int state = 0;
  for (int i = 0; i < count; ++i)
    if (jobs[i].id == job) state = jobs[i].state;
  cupsFreeJobs(count, jobs);
  return state;
}

// Waits until a job reaches a final state; that state.
inline int FinalJobState(int32_t job) {
  int state = 0;
  for (int i = 0; i < 200; ++i) {
    state = JobState(job);
    if (state >= IPP_JSTATE_CANCELED) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return state;
}

inline std::string PdfText(const std::string& path, int first = 0, int last = 0) {
  std::string range = first ? " -f " + std::to_string(first) + " -l " + std::to_string(last) : "";
  return Run("pdftotext -layout" + range + " '" + path + "' -");
}

inline std::string PdfInfo(const std::string& path) { return Run("pdfinfo '" + path + "'"); }

inline int PdfPages(const std::string& path) {
  std::string info = PdfInfo(path);
  size_t at = info.find("Pages:");
  return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

// One word of pdftotext -bbox: its box in points from the page's top left.
struct Word {
  std::string text;
  double xMin, yMin, xMax, yMax;
  int page;
};

inline std::vector<Word> PdfWords(const std::string& path) {
  std::string html = Run("pdftotext -bbox '" + path + "' -");
  std::vector<Word> words;
  int page = 0;
  size_t at = 0;
  while ((at = html.find('<', at)) != std::string::npos) {
    if (html.compare(at, 5, "<page") == 0) ++page;
    if (html.compare(at, 5, "<word") == 0) {
      Word w{};
      w.page = page;
      sscanf(html.c_str() + at, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"", &w.xMin, &w.yMin, &w.xMax,
             &w.yMax);
      size_t start = html.find('>', at) + 1;
      w.text = html.substr(start, html.find('<', start) - start);
      words.push_back(w);
    }
    ++at;
  }
  return words;
}

inline const Word* FindWord(const std::vector<Word>& words, const std::string& text) {
  for (const Word& w : words)
    if (w.text == text) return &w;
  return nullptr;
}

class Library {
 public:
  Library() {
    spooler = lib.Bind<PwSpoolerFn>("w_spooler");
    auto reg = lib.Bind<PwRegisterProcedureFn>("SPLRegisterProcedure");
    if (reg && !registered) {
      reg("ACGetValueBool", reinterpret_cast<void*>(&GetBool));
      reg("ACGetValueShort", reinterpret_cast<void*>(&GetShort));
      reg("ACGetValueString", reinterpret_cast<void*>(&GetString));
      reg("w3get_font_info", reinterpret_cast<void*>(&FontInfo));
      reg("w_decimal_point", reinterpret_cast<void*>(&DecimalPoint));
      reg("w_check_message", reinterpret_cast<void*>(&CheckMessage));
      registered = true;
    }
    fErrno = lib.Bind<int16_t*>("f_errno");
    jobDc = lib.Bind<uint32_t*>("w_hZelSpoolerDC");
  }
  int32_t operator()(int32_t op, int32_t type = 0, int32_t len = 0, void* buf = nullptr) const {
    return spooler(op, type, len, buf);
  }
  int32_t Write(int32_t job, const std::string& text) const {
    return spooler(PW_WRITE_PRINTER, job, static_cast<int32_t>(text.size()), const_cast<char*>(text.data()));
  }
  void Adv(int32_t job, int32_t lines) const { spooler(PW_ADV_PRINTER, job, lines, nullptr); }
  // PREFERRED_PRINTER_SET; the text it is rewritten to.
  std::string Prefer(const std::string& text) const {
    char buffer[256] = {};
    snprintf(buffer, sizeof buffer, "%s", text.c_str());
    spooler(PW_PREFERRED_PRINTER_SET, 0, 0, buffer);
    return buffer;
  }
  int32_t SetPrinter(const char* device) const {
    PrinterInfo record{};
    memset(record.device, ' ', sizeof record.device);
    memcpy(record.device, device, strlen(device));
    return spooler(PW_SET_PRINTER_EX, 0, 0, &record);
  }

  LoadedLibrary lib;
  PwSpoolerFn spooler = nullptr;
  int16_t* fErrno = nullptr;
  uint32_t* jobDc = nullptr;
  static inline bool registered = false;
};

// Each test starts from a freed library on the office printer, with no
// host values set.
class SpoolerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CupsEnvironment::Ready());
    ASSERT_TRUE(pw.lib.loaded()) << pw.lib.path();
    Values() = HostValues{};
    pw(PW_FREE_PRINTER);
    pw(PW_PREFERRED_PRINTER_CLR);
    PrintMargins none{};
    pw(PW_SET_MARGINS, 0, 0, &none);
    uint8_t font = 1;
    pw(PW_SET_STD_FONT, 0, 0, &font);
    pw(PW_CLEAR_PAGE_COLUMNS);
    pw(PW_CLEAR_DATA_COLUMNS);
    int16_t automatic = 0;
    pw(PW_SET_LINES_PER_PAGE, 0, 0, &automatic);
  }
  void TearDown() override { pw(PW_FREE_PRINTER); }

  Library pw;
};

}  // namespace pwtest
