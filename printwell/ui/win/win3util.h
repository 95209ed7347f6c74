// Shared helpers of the spooler library, below every operation: the trace
// file and the operation names it uses, the text conversions between the
// host's 8-bit code page and wide text, the conversion scratch buffer, the
// user's negative sign, and running a step without letting it move the
// current directory.
#pragma once

#include <cstdint>
#include <string>

#include "platform/codepage.h"

// Writes one formatted line to the trace file when "APRINTWELL_TRACE" is set
// (read once). The file is "printwell.<pid>.txt" in the folder named by
// "TEMP", else "./"; it is opened for appending, never through a symlink, and
// flushed after every line. A NULL format closes the file.
void SpoolTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The name the trace uses for an operation code of w_spooler; "Unknown" for
// others.
const char* SpoolerOpName(int32_t op);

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

// The user's negative sign for the page columns: LC_MONETARY's, "-" when the
// locale gives none. Read once, by the first w3ReadNegativeSign (the first
// OPEN_PRINTER); empty before.
void w3ReadNegativeSign();
const std::u16string& w3NegativeSign();

// Runs step(context) and puts the process's current directory back to where
// it was before, whatever the step did to it.
int32_t w3KeepingDirectory(int32_t (*step)(void*), void* context);
