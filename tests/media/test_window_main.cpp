// vnt_test_window X Y WIDTH HEIGHT RRGGBB: shows a coloured window on
// $DISPLAY, announces it as the active window (as a window manager would),
// prints its id and keeps it until standard input ends; each line read
// raises it above the windows that appeared meanwhile.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "test_window.h"

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: vnt_test_window X Y WIDTH HEIGHT RRGGBB\n");
    return 2;
  }
  TestWindow window(std::atoi(argv[1]), std::atoi(argv[2]), unsigned(std::atoi(argv[3])), unsigned(std::atoi(argv[4])),
                    std::strtoul(argv[5], nullptr, 16));
  if (!window.Ok()) return 1;
  window.Announce();
  std::printf("%u\n", window.Id());
  std::fflush(stdout);
  char c;
  while (read(0, &c, 1) > 0) {
    if (c == '\n') window.Raise();
  }
  return 0;
}
