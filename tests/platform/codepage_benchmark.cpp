// Benchmark (not a test): UTF-8 text to the ANSI code page, as GET URL
// converts a downloaded body, beside a plain iconv of the same text.
//
//   build/release/tests/codepage_benchmark [megabytes]
//
// The text is French-like prose of the given size (50 MB by default) with
// every character held by Windows-1252, so that plain iconv converts it
// whole; a second text adds characters 1252 cannot hold and malformed bytes,
// which only our conversion takes. Each figure is the best of five runs.
#include <iconv.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "platform/codepage.h"

namespace {

constexpr double kTargetMBps = 200;

// Whole copies of piece up to at least size bytes.
std::string Repeat(const std::string& piece, size_t size) {
  std::string text;
  text.reserve(size + piece.size());
  while (text.size() < size) text += piece;
  return text;
}

// Best of five, in MB/s of UTF-8 input.
double Rate(size_t bytes, const std::function<size_t()>& convert) {
  double best = 0;
  for (int run = 0; run < 5; ++run) {
    auto start = std::chrono::steady_clock::now();
    size_t produced = convert();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (produced == 0) return 0;
    best = std::max(best, bytes / 1e6 / seconds);
  }
  return best;
}

size_t PlainIconv(const std::string& text, const char* to) {
  iconv_t cd = iconv_open(to, "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
  std::string out(text.size(), '\0');
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  char* outPtr = out.data();
  size_t outLeft = out.size();
  size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  return rc == static_cast<size_t>(-1) ? 0 : out.size() - outLeft;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 50;
  const size_t size = std::max<size_t>(megabytes, 1) * 1000 * 1000;
  const std::string prose = Repeat(
      "Le c\xC5\x93ur de l'\xC3\xA9t\xC3\xA9 : \xC2\xAB na\xC3\xAFve "
      "\xC3\xA0 la cr\xC3\xA8me \xC2\xBB co\xC3\xBBte "
      "12,50 \xE2\x82\xAC \xE2\x80\x94 d\xC3\xA9j\xC3\xA0 vu, "
      "gar\xC3\xA7on ! Stra\xC3\x9F"
      "e, \xC3\x91"
      "and\xC3\xBA.\n",
      size);
  const std::string hostile = Repeat(
      "Mixed: \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80 caf\xC3\xA9 "
      "\xC3\x28 \xE0\x80\xAF \xED\xA0\x80 \xFF end.\n",
      size);

  std::printf(
      "UTF-8 to a single-byte code page, %zu MB of text, best of five "
      "runs (target %.0f MB/s)\n",
      megabytes, kTargetMBps);
  const double ours = Rate(prose.size(), [&] { return win::Utf8ToAnsi(prose, 1252).size(); });
  const double plain = Rate(prose.size(), [&] { return PlainIconv(prose, "CP1252"); });
  std::printf("  Utf8ToAnsi 1252, prose              %8.1f MB/s%s\n", ours,
              ours >= kTargetMBps ? "" : "  BELOW TARGET");
  std::printf(
      "  plain iconv UTF-8 to CP1252, prose  %8.1f MB/s  (reference; "
      "ours %.2fx)\n",
      plain, plain > 0 ? ours / plain : 0);
  std::printf("  Utf8ToAnsi 1252, unmappable and malformed  %8.1f MB/s\n",
              Rate(hostile.size(), [&] { return win::Utf8ToAnsi(hostile, 1252).size(); }));
  std::printf("  Utf8ToAnsi 1251, prose              %8.1f MB/s\n",
              Rate(prose.size(), [&] { return win::Utf8ToAnsi(prose, 1251).size(); }));
  const std::string japanese = Repeat(
      "\xE6\x9D\xB1\xE4\xBA\xAC\xE3\x81\xAE\xE5\xA4\x8F\xE3\x81\xAF\xE6\x9A\x91\xE3\x81\x84\xE3\x80\x82"
      " Tokyo 12,500 \xE5\x86\x86\xE3\x80\x81\xE3\x82\xAB\xE3\x82\xBF\xE3\x82\xAB\xE3\x83\x8A.\n",
      size);
  std::printf("UTF-8 to a multi-byte code page, Japanese text with ASCII\n");
  std::printf("  Utf8ToAnsi 932                      %8.1f MB/s\n",
              Rate(japanese.size(), [&] { return win::Utf8ToAnsi(japanese, 932).size(); }));
  std::printf("  plain iconv UTF-8 to CP932          %8.1f MB/s  (reference)\n",
              Rate(japanese.size(), [&] { return PlainIconv(japanese, "CP932"); }));
  return ours >= kTargetMBps ? 0 : 1;
}
