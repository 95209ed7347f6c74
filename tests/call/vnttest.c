/* The library the call tests load: small functions whose results show what
   arrived and how. Built once more for each of the variants at the end, which
   show how loading a library can go wrong. */
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int vnttest_add(int a, int b) { return a + b; }

int vnttest_u16(unsigned short v) { return v; }
int vnttest_s16(short v) { return v; }
int vnttest_s8(signed char v) { return v; }

/* Hundredfold of the product, so both floating types show in the result. */
int vnttest_scale(double d, float f) { return (int)(d * f * 100.0); }

int vnttest_increment(int* value) { return ++*value; }

/* Doubles the value in place (an 8-byte floating item by reference). */
int vnttest_double_it(double* value) {
  *value *= 2;
  return 0;
}

/* Fills a block the caller passed by its address. */
int vnttest_fill(char* block, int length) {
  for (int i = 0; i < length; ++i) block[i] = (char)('a' + i % 26);
  return length;
}

/* The same through the item that holds the block's address. */
int vnttest_fill_item(char** item, int length) { return vnttest_fill(*item, length); }

/* Marks the bytes after the block's address in the item that holds it. */
int vnttest_mark_item(char* item) {
  item[sizeof(char*)] = 'Z';
  item[sizeof(char*) + 1] = 'Y';
  return 0;
}

/* Sum of raw bytes passed by reference. */
int vnttest_sum_bytes(const unsigned char* bytes, int length) {
  int sum = 0;
  for (int i = 0; i < length; ++i) sum += bytes[i];
  return sum;
}

int vnttest_sum16(int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8, int a9, int a10, int a11,
                  int a12, int a13, int a14, int a15, int a16) {
  return a1 + a2 + a3 + a4 + a5 + a6 + a7 + a8 + a9 + a10 + a11 + a12 + a13 + a14 + a15 + a16;
}

int vnttest_fail_with(int error) {
  errno = error;
  return -1;
}

int vnttest_crash(void) { return *(volatile int*)0; }

int vnttest_abort(void) { abort(); }

int vnttest_divide(int a, int b) {
  volatile int divisor = b;
  return a / divisor;
}

/* Recurses until the stack ends. */
int vnttest_recurse(int depth) {
  volatile char frame[1024];
  frame[0] = (char)depth;
  return vnttest_recurse(depth + 1) + frame[0];
}

static unsigned g_parent;
int setParentHandle(unsigned parent) {
  g_parent = parent;
  return 0;
}
int ZelBenchPrintExecWBPreview(void) { return (int)g_parent; }

#if defined(VNTTEST_INIT_FAULTS)
/* libvnttest-initfault.so: its initialiser writes to address 16. */
__attribute__((constructor)) static void vnttest_init(void) { *(volatile int*)16 = 1; }
#elif defined(VNTTEST_INIT_EXITS)
/* libvnttest-initexit.so: its initialiser ends the process that loads it. */
__attribute__((constructor)) static void vnttest_init(void) { _exit(3); }
#elif defined(VNTTEST_NEEDS_PLATFORM)
/* libvnttest-platform.so: needs win::GetLastError() of libvntplatform.so
   without linking it, so it loads only into a process that has loaded that
   library already (the program, a test), as a plug-in of the program would. */
extern uint32_t _ZN3win12GetLastErrorEv(void);
int vnttest_platform_last_error(void) { return (int)_ZN3win12GetLastErrorEv(); }
#endif

/* ---- Sleeps a stray signal would cut short (the .NET collection tests) ---- */
#include <time.h>

/* One nanosleep of `ms` milliseconds: 0 when it slept the whole time, else
   the errno that ended it early. */
int vnttest_sleep_once(int ms) {
  struct timespec want = {ms / 1000, (long)(ms % 1000) * 1000000L};
  return nanosleep(&want, NULL) == 0 ? 0 : errno;
}

/* Sleeps `ms` milliseconds in all, sleeping again for what is left after each
   interruption, as careful code does: the number of interruptions. errno is
   left as the last interruption set it. */
int vnttest_sleep_retrying(int ms) {
  struct timespec left = {ms / 1000, (long)(ms % 1000) * 1000000L};
  int interruptions = 0;
  while (nanosleep(&left, &left) != 0 && errno == EINTR) ++interruptions;
  return interruptions;
}
