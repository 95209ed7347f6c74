// Growable arrays. The caller holds a pointer to the first element; a
// 16-byte header (count, capacity, element size, grow step) stands right
// before it. Growth reallocates the whole block, so every call that may grow
// returns the array's new address (NULL when memory ran out; the old array is
// then unchanged and still the caller's).
#pragma once

#include <cstdint>

struct ArrayDesc {
  int32_t elementSize;
  int32_t growStep;  // 0 or negative: 30
  int32_t memClass;
  const char* description;  // NULL: "New dynamic table"
};

void* Array_new(const ArrayDesc* desc, const char* file, long line);
void Array_free(void* array, const char* file, long line);
int32_t Array_count(const void* array);
int32_t Array_capacity(const void* array);
// index -1: at the end.
void* Array_insert(void* array, const void* element, int32_t index, const char* file, long line);
void* Array_set(void* array, const void* element, int32_t index, const char* file, long line);
void* Array_getNext(void* array, int32_t* index, const char* file, long line);
void* Array_ensure_exists(void* array, int32_t index, const char* file, long line);
void* Array_copy(const void* array, const char* file, long line);
// Removes count elements from index on; the capacity stays.
void Array_remove(void* array, int32_t index, int32_t count);
