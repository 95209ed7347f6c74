// The library's tracked allocator.
//
// Every allocation names its source file, line and a short description; the
// optional format text replaces the operation's plain form in the logs.
// Blocks are zero-filled unless the memory class carries M_NO_ZERO.
//
// Debugging modes, read once at the first allocation:
// - class accounting ("TRACE" or "A_DEBUG" above 0): per-class byte counters;
// - description mode (low 6 bits of "A_MEM_DESC"): every live block keeps a
//   description record; bits 1 and 2 log each operation to "A_MEM_DESC_FILE",
//   bit 2 also lists every live block after each operation;
// - bounds marks (the "Test Allocated Memory Bounds" setting): "abab" before
//   and "yz" after each block, checked at every operation, overwrites reported
//   in "dbgmalloc_<pid>.log" in the current directory.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

enum : int32_t {
  M_CLASS_GENERAL = 0,
  M_CLASS_PRINT_FILE = 2,
  M_CLASS_QUERY = 3,  // Windows query buffers and scratch buffers
  M_NO_ZERO = 0x8000,
};

// The allocator settings as one integer (also the layout of a block's flags).
enum : uint32_t {
  M_SET_DESC_MODE = 0x3F,
  M_SET_CLASS_ACCOUNTING = 0x40,
  M_SET_FRONT_MARKS = 0x80,
  M_SET_BACK_MARKS = 0x100,
  M_SET_STOP_ON_VIOLATION = 0x200,  // only written to the report
};

constexpr int M_CLASS_COUNT = 6;

void* M_alloc(size_t size, int32_t memClass, const char* file, long line, const char* description,
              const char* format, ...) __attribute__((format(printf, 6, 7)));
void* M_allocv(size_t size, int32_t memClass, const char* file, long line, const char* description,
               const char* format, va_list args);

// Non-zero when freed; 0 for NULL.
int M_free(void* block, const char* file, long line, const char* format, ...) __attribute__((format(printf, 4, 5)));
int M_freev(void* block, const char* file, long line, const char* format, va_list args);

// The new block, or NULL with the old one untouched. Grown bytes are zeroed.
void* M_realloc(void* block, size_t size, const char* file, long line, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

// A copy in a non-zeroed block described "duplicate string"; NULL for NULL.
char* Astrdup(const char* text, const char* file, long line);

// The settings in force (reads them first when they were not read yet), and
// replacing them; blocks keep the settings they were made with.
uint32_t M_get_settings();
void M_set_settings(uint32_t settings);

// The class counters; also written to the description log when it is open.
void M_query_memory(size_t counters[M_CLASS_COUNT]);

// Called with the size whenever the heap refuses a block.
using M_OutOfMemoryFn = void (*)(size_t size);
void M_set_out_of_memory(M_OutOfMemoryFn callback);

// Bytes in front of the usable area of a live block.
size_t M_header_size(const void* block);

// The "Test Allocated Memory Bounds" DWORD (HKCU, else HKLM); 0 when absent.
uint32_t M_read_bounds_setting();

#define M_ALLOC(size, memClass, description) M_alloc((size), (memClass), __FILE__, __LINE__, (description), nullptr)
#define M_FREE(block) M_free((block), __FILE__, __LINE__, nullptr)
#define M_REALLOC(block, size) M_realloc((block), (size), __FILE__, __LINE__, nullptr)
