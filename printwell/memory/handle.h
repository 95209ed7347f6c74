// Typed integer handles over objects of the allocator.
//
// Ordinary handles are object-table index + 0x40000001; alias handles are the
// caller's alias number (1 to 0x40000000). Every table operation holds the
// process lock; create call-backs run outside it, destroy call-backs inside it
// (so a destroy call-back may use the table again on the same thread).
// The exported entry points are declared in printwell/printwell.h.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "printwell/printwell.h"

enum : int32_t {
  H_ERR_NONE = 0,
  H_ERR_NO_MEMORY = 1,
  H_ERR_UNDECLARED_TYPE = 2,
  H_ERR_NO_SIZE = 3,
  H_ERR_WRONG_SIZE = 4,
  H_ERR_INVALID_HANDLE = 5,
  H_ERR_REFUSED = 6,
  H_ERR_LOCK = 7,
};

constexpr int32_t H_FIRST_ORDINARY = 0x40000001;
constexpr int32_t H_MAX_ALIAS = 0x40000000;

int32_t H_new(int32_t type, int32_t size, int32_t argument, const char* file, long line, const char* description,
              const char* format, va_list args);
int32_t H_new_alias(int32_t type, int32_t size, int32_t alias, const char* file, long line, const char* description,
                    const char* format, va_list args);
int32_t H_free(int32_t handle, const char* file, long line, const char* format, va_list args);

// The handle's type, 0 when it is not valid.
int32_t H_type(int32_t handle);

// The calling thread's error word (0 when it never failed).
int32_t H_last_error();
