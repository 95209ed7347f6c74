// Print jobs: OPEN_PRINTER, WRITE_PRINTER, ADV_PRINTER, CLOSE_PRINTER,
// SET_JOB, GET_JOB_STATUS, SET_JOB_STATUS and FREE_PRINTER.
#pragma once

#include <cstdint>

#include "printwell/printrecords.h"

// direct non-zero: a raw job. The process's current directory is the same
// after the open as before it.
int32_t w3OpenPrinter(int32_t direct);
// `length` bytes of text, not NUL-terminated; -1 when length < 0.
int32_t w3WritePrinter(int32_t job, int32_t length, const char* text);
// The sign of `lines` is ignored; 10000 or more: a new page.
void w3AdvPrinter(int32_t job, int32_t lines);
void w3ClosePrinter(int32_t job);
// Closes every job and frees the printing state, then closes the trace file.
void w3FreePrinter();

int32_t w3SetJob(int32_t job);
int32_t w3GetJobStatus(JobStatus* status);
int32_t w3SetJobStatus(JobStatus* status);
