// Benchmark (not a test): a 100-page text job printed to a PDF file through
// the loaded library, its time and peak memory, beside cupsfilter's texttopdf
// on the same text, in turns over a few rounds; prints each round, the
// medians and their ratios.
//
//   build/release/tests/printwell_benchmark [pages] [rounds]
//
// Each printwell job runs in a process of its own, as texttopdf does, so both
// pay for their libraries, the printer lookup and the fonts every time; the
// time is that of the job (load of the spooler library excluded), the memory
// that process's peak.
//
// Needs VNT_OUTPUT_DIR (the deliverables' folder; default build/release/out)
// and, for the comparison, cupsfilter (Debian package "cups").
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "loaded_library.h"

namespace {

constexpr int kLines = 60;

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

struct Run {
  double seconds = 0;
  long peakKilobytes = 0;
};

// The job through the spooler library, in this (child) process.
int PrintJob(int pages, const std::string& pdf) {
  g_output = pdf.c_str();
  LoadedLibrary lib;
  auto spooler = lib.Bind<PwSpoolerFn>("w_spooler");
  auto reg = lib.Bind<PwRegisterProcedureFn>("SPLRegisterProcedure");
  if (!spooler || !reg) {
    std::fprintf(stderr, "cannot load %s\n", lib.path().c_str());
    return 1;
  }
  reg("ACGetValueString", reinterpret_cast<void*>(&GetString));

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
  std::printf("%.6f %ld\n", seconds, PeakKilobytes(RUSAGE_SELF));
  return 0;
}

// Runs the job in a child and reads its figures back.
bool PrintwellRun(int pages, const std::string& pdf, Run& run) {
  int out[2];
  if (pipe(out) != 0) return false;
  std::fflush(stdout);
  pid_t child = fork();
  if (child == 0) {
    close(out[0]);
    if (dup2(out[1], STDOUT_FILENO) < 0) _exit(127);
    int status = PrintJob(pages, pdf);
    std::fflush(stdout);
    _exit(status);
  }
  close(out[1]);
  std::string text;
  char buffer[256];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
         std::sscanf(text.c_str(), "%lf %ld", &run.seconds, &run.peakKilobytes) == 2;
}

// cupsfilter's texttopdf on the text file; its peak is the largest of its
// processes (cupsfilter and the filter it starts).
bool TexttopdfRun(const std::string& text, const std::string& pdf, Run& run) {
  std::fflush(stdout);
  auto start = std::chrono::steady_clock::now();
  pid_t child = fork();
  if (child == 0) {
    if (!freopen(pdf.c_str(), "w", stdout)) _exit(127);
    if (!freopen("/dev/null", "w", stderr)) _exit(127);
    // 7 lines an inch: the 60 lines of a page fit on one A4 sheet.
    for (const char* program : {"cupsfilter", "/usr/sbin/cupsfilter"})
      execlp(program, "cupsfilter", "-i", "text/plain", "-m", "application/pdf", "-o", "lpi=7", "-o",
             "media=A4", text.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peakKilobytes = usage.ru_maxrss;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

template <typename T>
T Median(std::vector<T> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int pages = argc > 1 ? std::atoi(argv[1]) : 100;
  int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  if (!std::getenv("VNT_OUTPUT_DIR")) setenv("VNT_OUTPUT_DIR", "build/release/out", 1);
  std::string dir = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
  std::string pdf = dir + "/printwell-benchmark.pdf";
  std::string text = dir + "/printwell-benchmark.txt";
  std::string filtered = dir + "/cupsfilter-benchmark.pdf";

  // The same text as a file, a form feed between pages, for texttopdf.
  {
    std::ofstream out(text);
    for (int page = 1; page <= pages; ++page) {
      for (int line = 1; line <= kLines; ++line) out << Line(page, line) << '\n';
      if (page < pages) out << '\f';
    }
  }

  std::vector<double> printwellSeconds, texttopdfSeconds;
  std::vector<long> printwellPeaks, texttopdfPeaks;
  for (int round = 1; round <= rounds; ++round) {
    Run run;
    if (!PrintwellRun(pages, pdf, run)) {
      std::fprintf(stderr, "the printwell job failed\n");
      return 1;
    }
    printwellSeconds.push_back(run.seconds);
    printwellPeaks.push_back(run.peakKilobytes);
    std::printf("round %d: printwell %d pages in %.2f s, peak RSS %ld KiB", round, pages, run.seconds,
                run.peakKilobytes);
    if (TexttopdfRun(text, filtered, run)) {
      texttopdfSeconds.push_back(run.seconds);
      texttopdfPeaks.push_back(run.peakKilobytes);
      std::printf("; texttopdf %.2f s, peak RSS %ld KiB", run.seconds, run.peakKilobytes);
    }
    std::printf("\n");
  }
  double seconds = Median(printwellSeconds);
  long peak = Median(printwellPeaks);
  std::printf("printwell, median of %d: %.2f s, peak RSS %ld KiB (%s)\n", rounds, seconds, peak, pdf.c_str());
  if (texttopdfSeconds.size() != printwellSeconds.size()) {
    std::printf("cupsfilter not run (install the Debian package \"cups\")\n");
    return 0;
  }
  double referenceSeconds = Median(texttopdfSeconds);
  long referencePeak = Median(texttopdfPeaks);
  std::printf("cupsfilter texttopdf, median of %d: %.2f s, peak RSS %ld KiB\n", rounds, referenceSeconds,
              referencePeak);
  std::printf("printwell / texttopdf: time %.2fx (target at most 1.0x), peak RSS %.2fx (target at most 2.0x)\n",
              seconds / referenceSeconds, double(peak) / double(referencePeak));
  return 0;
}
