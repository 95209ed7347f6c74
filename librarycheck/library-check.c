/* VntLibraryCheck: loads the library files named on its command line, in
   order, until one loads, and ends (0: one loaded, 1: none did).

   VntDesktop runs it before it loads a library file for the first time: the
   library's initialisers run here first, so one that faults ends this
   process (VntDesktop sees the signal and leaves the library unloaded)
   instead of the program. The library's own clean-up is never run: the
   process ends without it, as only the loading is checked. */
#include <dlfcn.h>
#include <sys/resource.h>
#include <unistd.h>

int main(int argc, char** argv) {
  /* Dying here is this process's purpose when a library is faulty: no core
     file is left behind. */
  const struct rlimit noCore = {0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  for (int i = 1; i < argc; ++i)
    if (dlopen(argv[i], RTLD_NOW | RTLD_LOCAL)) _exit(0);
  _exit(1);
}
