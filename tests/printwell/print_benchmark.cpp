// Benchmark (not a test): a 100-page text job printed to a PDF file through
// the loaded library, its time and the process's peak memory, beside
// cupsfilter's texttopdf on the same text.
//
//   build/release/tests/printwell_benchmark [pages]
//
// Needs VNT_OUTPUT_DIR (the deliverables' folder; default build/release/out)
// and, for the comparison, cupsfilter (Debian package "cups").
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "loaded_library.h"

namespace {

const char* g_output = nullptr;

const char* GetString(const char* name, int32_t) {
  return std::strcmp(name, "WIN_SPOOLER_PORT") == 0 ? g_output : nullptr;
}

long PeakKilobytes(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return usage.ru_maxrss;
}

std::string Line(int page, int line) {
  char text[128];
  std::snprintf(text, sizeof text, "Page %3d line %2d  The quick brown fox jumps over the lazy dog 0123456789", page,
                line);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  int pages = argc > 1 ? std::atoi(argv[1]) : 100;
  constexpr int kLines = 60;
  if (!std::getenv("VNT_OUTPUT_DIR")) setenv("VNT_OUTPUT_DIR", "build/release/out", 1);
  std::string dir = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
  std::string pdf = dir + "/printwell-benchmark.pdf";
  std::string text = dir + "/printwell-benchmark.txt";
  g_output = pdf.c_str();

  LoadedLibrary lib;
  auto spooler = lib.Bind<PwSpoolerFn>("w_spooler");
  auto reg = lib.Bind<PwRegisterProcedureFn>("SPLRegisterProcedure");
  if (!spooler || !reg) {
    std::fprintf(stderr, "cannot load %s\n", lib.path().c_str());
    return 1;
  }
  reg("ACGetValueString", reinterpret_cast<void*>(&GetString));

  // The same text as a file, a form feed between pages, for texttopdf.
  {
    std::ofstream out(text);
    for (int page = 1; page <= pages; ++page) {
      for (int line = 1; line <= kLines; ++line) out << Line(page, line) << '\n';
      if (page < pages) out << '\f';
    }
  }

  long before = PeakKilobytes(RUSAGE_SELF);
  auto start = std::chrono::steady_clock::now();
  int16_t lines = kLines;
  spooler(PW_SET_LINES_PER_PAGE, 0, 0, &lines);
  uint8_t courier = 4;
  spooler(PW_SET_STD_FONT, 0, 0, &courier);
  int32_t job = spooler(PW_OPEN_PRINTER, 0, 0, nullptr);
  if (job <= 0) {
    std::fprintf(stderr, "OPEN_PRINTER failed (%d): is there a default printer?\n", job);
    return 1;
  }
  for (int page = 1; page <= pages; ++page) {
    for (int line = 1; line <= kLines; ++line) {
      std::string l = Line(page, line);
      spooler(PW_WRITE_PRINTER, job, static_cast<int32_t>(l.size()), l.data());
      spooler(PW_ADV_PRINTER, job, 1, nullptr);
    }
    if (page < pages) spooler(PW_ADV_PRINTER, job, 10000, nullptr);
  }
  spooler(PW_CLOSE_PRINTER, job, 0, nullptr);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  long peak = PeakKilobytes(RUSAGE_SELF);
  std::printf("printwell: %d pages in %.2f s, peak RSS %ld KiB (%ld KiB before the job), %s\n", pages, seconds, peak,
              before, pdf.c_str());

  std::fflush(stdout);
  start = std::chrono::steady_clock::now();
  pid_t child = fork();
  if (child == 0) {
    std::string out = dir + "/cupsfilter-benchmark.pdf";
    if (!freopen(out.c_str(), "w", stdout)) _exit(127);
    if (!freopen("/dev/null", "w", stderr)) _exit(127);
    // 7 lines an inch: the 60 lines of a page fit on one A4 sheet.
    for (const char* program : {"cupsfilter", "/usr/sbin/cupsfilter"})
      execlp(program, "cupsfilter", "-i", "text/plain", "-m", "application/pdf", "-o", "lpi=7", "-o",
             "media=A4", text.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    std::printf("cupsfilter texttopdf: %d pages in %.2f s, peak RSS %ld KiB (largest child)\n", pages, seconds,
                PeakKilobytes(RUSAGE_CHILDREN));
  } else {
    std::printf("cupsfilter not run (install the Debian package \"cups\")\n");
  }
  return 0;
}
