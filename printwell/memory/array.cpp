/*
 * Keeps growable arrays as one memory block whose 16-byte header sits just before the elements the
 * caller sees; HeaderOf steps back one header from the caller's pointer. Every call that may grow
 * goes through GrowToFit, which reallocates the whole block in steps of the array's grow step, so
 * the caller must keep the returned pointer. Growth zeroes added slots and Array_remove clears the
 * ones it vacates, so slots past count hold no stale elements.
 */
#include "printwell/memory/array.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "printwell/memory/memory.h"

namespace {

constexpr int32_t kDefaultStep = 30;

struct ArrayHeader {
  int32_t count;
  int32_t capacity;
  int32_t elementSize;
  int32_t growStep;
};
static_assert(sizeof(ArrayHeader) == 16);

ArrayHeader* HeaderOf(void* array) { return static_cast<ArrayHeader*>(array) - 1; }
const ArrayHeader* HeaderOf(const void* array) { return static_cast<const ArrayHeader*>(array) - 1; }
char* ElementAt(void* array, int32_t index) {
  // Widened to size_t before multiplying, so index times element size cannot overflow 32 bits.
  return static_cast<char*>(array) + static_cast<size_t>(index) * HeaderOf(array)->elementSize;
}

// Grows by whole steps until index fits; new slots are zeroed.
void* GrowToFit(void* array, int32_t index, const char* file, long line, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
void* GrowToFit(void* array, int32_t index, const char* file, long line, const char* format, ...) {
  ArrayHeader* header = HeaderOf(array);
  if (index < header->capacity) return array;
  int64_t capacity = header->capacity;
  while (capacity <= index) capacity += header->growStep;
  // Computed in 64 bits, so a huge index is refused here instead of wrapping the int32 capacity.
  if (capacity > INT32_MAX) return nullptr;
  size_t bytes = sizeof(ArrayHeader) + static_cast<size_t>(capacity) * static_cast<size_t>(header->elementSize);
  char text[64];
  va_list args;
  va_start(args, format);
  // Text beyond 63 characters is cut off.
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // M_realloc zeroes what it adds.
  auto* grown = static_cast<ArrayHeader*>(M_realloc(header, bytes, file, line, "%s", text));
  if (!grown) return nullptr;
  grown->capacity = static_cast<int32_t>(capacity);
  // Returns the element pointer, one header past the block, which may have moved.
  return grown + 1;
}

}  // namespace

void* Array_new(const ArrayDesc* desc, const char* file, long line) {
  if (!desc || desc->elementSize <= 0) return nullptr;
  // A step of 0 or less falls back to 30, and the first block already holds one full step of
  // slots.
  int32_t step = desc->growStep > 0 ? desc->growStep : kDefaultStep;
  size_t bytes = sizeof(ArrayHeader) + static_cast<size_t>(step) * static_cast<size_t>(desc->elementSize);
  // The M_NO_ZERO bit is always removed from the caller's class.
  auto* header = static_cast<ArrayHeader*>(M_alloc(bytes, desc->memClass & ~M_NO_ZERO, file, line,
                                                   desc->description ? desc->description : "New dynamic table",
                                                   "Array_new(%d, %d)", step, desc->elementSize));
  if (!header) return nullptr;
  *header = ArrayHeader{0, step, desc->elementSize, step};
  return header + 1;
}

void Array_free(void* array, const char* file, long line) {
  if (array) M_free(HeaderOf(array), file, line, "Array_free(%p)", array);
}

// A null array reads as empty, with no capacity.
int32_t Array_count(const void* array) { return array ? HeaderOf(array)->count : 0; }

int32_t Array_capacity(const void* array) { return array ? HeaderOf(array)->capacity : 0; }

void* Array_insert(void* array, const void* element, int32_t index, const char* file, long line) {
  if (!array) return nullptr;
  int32_t count = HeaderOf(array)->count;
  // Any index outside 0..count appends, so -1 or 7 on a 3-element array both land at index 3.
  if (index < 0 || index > count) index = count;
  // Growing to fit index count guarantees one spare slot for the shift below.
  array = GrowToFit(array, count, file, line, "Array_insert(%p, %d)", array, index);
  if (!array) return nullptr;
  ArrayHeader* header = HeaderOf(array);
  size_t size = static_cast<size_t>(header->elementSize);
  // Moves the tail up one slot through memory that overlaps: inserting at 1 into 3 elements moves
  // elements 1 and 2 to slots 2 and 3.
  memmove(ElementAt(array, index + 1), ElementAt(array, index), static_cast<size_t>(count - index) * size);
  memcpy(ElementAt(array, index), element, size);
  header->count = count + 1;
  return array;
}

void* Array_set(void* array, const void* element, int32_t index, const char* file, long line) {
  if (!array || index < 0) return nullptr;
  array = GrowToFit(array, index, file, line, "Array_set(%p, %d)", array, index);
  if (!array) return nullptr;
  ArrayHeader* header = HeaderOf(array);
  memcpy(ElementAt(array, index), element, static_cast<size_t>(header->elementSize));
  // Setting past the end stretches count to index + 1; the skipped slots keep the zeroes left by
  // growth or removal.
  if (header->count < index + 1) header->count = index + 1;
  return array;
}

// Claims the next slot without writing it and reports its index; the caller reaches the slot
// through the returned array.
void* Array_getNext(void* array, int32_t* index, const char* file, long line) {
  if (!array) return nullptr;
  int32_t next = HeaderOf(array)->count;
  array = GrowToFit(array, next, file, line, "Array_getNext(%p)", array);
  if (!array) return nullptr;
  HeaderOf(array)->count = next + 1;
  if (index) *index = next;
  return array;
}

void* Array_ensure_exists(void* array, int32_t index, const char* file, long line) {
  if (!array || index < 0) return nullptr;
  // Makes room for index without changing count.
  return GrowToFit(array, index, file, line, "Array_ensure_exists(%p, %d)", array, index);
}

void* Array_copy(const void* array, const char* file, long line) {
  if (!array) return nullptr;
  const ArrayHeader* header = HeaderOf(array);
  // Copies the whole capacity, header included, so the copy keeps count, capacity and grow step;
  // its memory class is always M_CLASS_GENERAL.
  size_t bytes = sizeof(ArrayHeader) + static_cast<size_t>(header->capacity) * static_cast<size_t>(header->elementSize);
  auto* copy = static_cast<ArrayHeader*>(
      M_alloc(bytes, M_CLASS_GENERAL, file, line, "array copy", "Array_copy(%d, %d)", header->growStep,
              header->elementSize));
  if (!copy) return nullptr;
  memcpy(copy, header, bytes);
  return copy + 1;
}

void Array_remove(void* array, int32_t index, int32_t count) {
  if (!array || index < 0 || count <= 0) return;
  ArrayHeader* header = HeaderOf(array);
  if (index >= header->count) return;
  // Clamped to the elements present: with count 5, index 3 and count 10, 2 elements are removed.
  if (count > header->count - index) count = header->count - index;
  size_t size = static_cast<size_t>(header->elementSize);
  int32_t tail = header->count - index - count;
  memmove(ElementAt(array, index), ElementAt(array, index + count), static_cast<size_t>(tail) * size);
  // Zeroes the vacated tail, so slots beyond count stay zero.
  memset(ElementAt(array, header->count - count), 0, static_cast<size_t>(count) * size);
  header->count -= count;
}
