// What the font, column and graphics operations need of the job module.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gdi/gditypes.h"
#include "printwell/printrecords.h"

// True when the current job draws (a GDI job).
bool w3IsGdiJob();

// Page handling of the current GDI job: the page break taken before text
// (and before shapes and bitmaps with ECN_2305) when the position is below
// the last line; the position at the top of a new page (page size and
// margins read again); the page's StartPage just before its first drawing;
// and marking the page and the job as printed on.
void w3PageBreak();
void w3NewPagePosition();
void w3BeginDrawing();
void w3MarkOutput();

// The user's negative sign, read at the first OPEN_PRINTER.
const std::u16string& w3NegativeSign();

// SET_JOB.
int32_t w3SetJob(int32_t job);
// GET_JOB_STATUS (set false) and SET_JOB_STATUS (set true).
int32_t w3JobStatus(JobStatus* status, bool set);
