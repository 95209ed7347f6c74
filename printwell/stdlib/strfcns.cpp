/*
 * Helpers that convert between NUL-ended C strings and the blank-padded fixed-width fields of the
 * records, plus a case-insensitive search and a bounded copy.
 */
#include "printwell/stdlib/strfcns.h"

#include <cctype>
#include <cstring>

void S_trim(char* field, int width) {
  if (!field || width < 0) return;
  size_t length = strnlen(field, static_cast<size_t>(width));
  while (length > 0 && field[length - 1] == ' ') --length;
  field[length] = '\0';
}

void S_pad(char* field, int width) {
  if (!field || width <= 0) return;
  void* end = memchr(field, '\0', static_cast<size_t>(width));
  if (!end) return;
  char* from = static_cast<char*>(end);
  // Example: "ab\0" in a field of width 5 gets blanks at indexes 2 to 4.
  memset(from, ' ', static_cast<size_t>(field + width - from));
}

const char* S_stristr(const char* text, const char* needle) {
  if (!text || !needle) return nullptr;
  size_t length = strlen(needle);
  for (; *text; ++text) {
    size_t i = 0;
    while (i < length && text[i] &&
           tolower(static_cast<unsigned char>(text[i])) == tolower(static_cast<unsigned char>(needle[i])))
      ++i;
    if (i == length) return text;
  }
  // An empty needle matches at the start of text; this line covers an empty text.
  return length == 0 ? text : nullptr;
}

size_t S_copy(char* destination, const char* source, size_t size) {
  size_t length = source ? strlen(source) : 0;
  if (size == 0 || !destination) return length;
  // Example: "hello" with size 4 copies "hel" and returns 5.
  size_t n = length < size - 1 ? length : size - 1;
  if (n) memcpy(destination, source, n);
  destination[n] = '\0';
  return length;
}
