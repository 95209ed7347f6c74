// Shared helpers of the spooler entry: the trace file, the text conversions
// between the host's 8-bit code page and wide text, the conversion scratch
// buffer, and running a step without letting it move the current directory.
#pragma once

#include <cstdint>

#include "platform/codepage.h"

// Writes one formatted line to the trace file when "APRINTWELL_TRACE" is set
// (read once). The file is "printwell.<pid>.txt" in the folder named by
// "TEMP", else "./"; it is opened for appending, never through a symlink, and
// flushed after every line. A NULL format closes the file.
void SpoolTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// MultiByteToWideChar / WideCharToMultiByte with the OEM mapping that
// w3transToAnsi asks for (the host's 8-bit text is then in the OEM set).
int w3ToWide(win::UINT codePage, win::DWORD flags, const char* text, int length, win::WCHAR* wide, int capacity);
int w3ToNarrow(win::UINT codePage, win::DWORD flags, const win::WCHAR* text, int length, char* out, int capacity,
               const char* defaultChar, win::BOOL* usedDefault);

// The conversion scratch buffer: a wide part of `units` characters followed
// by an 8-bit part of `units` bytes.
struct W3Scratch {
  win::WCHAR* wide;
  char* narrow;
  int32_t units;         // even
  int32_t wideCapacity;  // units - 1
};

// Makes the buffer hold at least `units` (rounded up to even), growing it
// when needed; 0 frees it. NULL when memory ran out (the old buffer stays).
W3Scratch* w3scratch(int32_t units);

// Runs step(context) and puts the process's current directory back to where
// it was before, whatever the step did to it.
int32_t w3KeepingDirectory(int32_t (*step)(void*), void* context);
