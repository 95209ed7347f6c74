// The page state of the current job and the list of open jobs.
//
// One page state is current (w3Page); every open job keeps its own copy in
// the job list, refreshed whenever an operation changed the current one and
// brought back by SET_JOB. Each copy owns what it holds: the columns are
// values, the GDI objects the library created (print font, brush, pen) are
// shared and deleted with the last state that holds them, and a settings
// pair is freed only when neither the current settings nor an open job
// keeps it. So closing or clearing one job never frees what another uses.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gdi/gditypes.h"
#include "platform/spooler/winspool.h"
#include "printwell/printrecords.h"

// A GDI object of the library, deleted when the last holder lets go.
class W3GdiObject {
 public:
  explicit W3GdiObject(win::HGDIOBJ object) : _object(object) {}
  ~W3GdiObject();
  W3GdiObject(const W3GdiObject&) = delete;
  W3GdiObject& operator=(const W3GdiObject&) = delete;
  win::HGDIOBJ get() const { return _object; }

 private:
  win::HGDIOBJ _object;
};
using W3SharedObject = std::shared_ptr<W3GdiObject>;
// Wraps a new object (0 gives none).
W3SharedObject w3Share(win::HGDIOBJ object);

// One page column in device pixels, in the order of its start.
struct W3PageColumn {
  int32_t start = 0;
  int32_t indent = 0;
  int32_t sep = 0;
  int32_t font = 0;  // host font handle, 0: the print font
  char alignment = 'L';
  bool transparent = false;
  int32_t verticalOffset = 0;  // COLUMN_VERT_ALIGN
  uint32_t color = 0;
  uint32_t negativeColor = 0;
};

struct W3PageState {
  int32_t job = 0;  // 0: none current
  // Print position (top left of the next text) in device pixels.
  int32_t y = 0;
  int32_t x = 0;
  int32_t pageHeight = 0;  // VERTRES
  int32_t pageWidth = 0;   // HORZRES
  // Pixel margins inside the printable area.
  int32_t top = 0, left = 0, bottom = 0, right = 0;
  int32_t lineBytes = 0;  // bytes written on the current line (direct jobs)
  bool pageStarted = false;  // StartPage called for the page being drawn
  bool pageHasOutput = false;
  bool jobHasOutput = false;
  int32_t cellHeight = 0;
  int32_t cellWidth = 0;
  int32_t fixedLineHeight = 0;  // 0: measured
  // The print font: the selected font (the library's own or a host font),
  // the DC it is selected into and the font it replaced there.
  win::HFONT printFont = 0;
  W3SharedObject ownFont;  // set when the library created printFont
  win::HDC fontDc = 0;
  win::HGDIOBJ replacedFont = 0;
  int32_t stdFont = 1;     // 1-9; 0: fontHandle
  int32_t fontHandle = 0;  // host font handle
  win::HANDLE32 rawPrinter = 0;
  bool direct = false;
  std::vector<int32_t> dataColumns;  // ascending 1-based positions
  bool dataColumnsExist = false;
  char decimalPoint = '.';
  std::vector<W3PageColumn> pageColumns;
  win::HDC dc = 0;  // the job's device context
  PrintMargins margins{};
  win::HGLOBAL devNames = 0, devMode = 0;  // settings the job prints with
  int32_t keptError = 0;                   // GET_SPOOL_ERR
  W3SharedObject brush, pen;
  char title[80] = {};
  int32_t tallestColumnFont = 0;
};

// The current page state.
W3PageState& w3Page();

// The open jobs, in the order they were opened.
int32_t w3OpenJobCount();
// Adds the current page state as a new open job; false without memory.
bool w3AddJob();
// SET_JOB: the job's copy becomes the current page state (its DC exported).
// False when the job is not open.
bool w3MakeJobCurrent(int32_t job);
// Makes `job` current unless it already is; false when it is not open.
bool w3TakeJob(int32_t job);
// Copies the current page state to its job's entry (when a job is current).
void w3RefreshJobCopy();
// Removes the current job's entry; the job after it (or before it, when it
// was the last) becomes current, or none. Its settings pair is freed unless
// kept elsewhere; with no other job open it becomes the current pair.
void w3RemoveCurrentJob();
// Frees the (emptied) job list (FREE_PRINTER).
void w3FreeJobList();
// The job numbers of the open jobs, first opened first.
std::vector<int32_t> w3OpenJobs();
// True when the block is part of the settings of an open job (or of the
// current page state while a job is current).
bool w3SettingsBlockInUse(win::HGLOBAL block);

// Clamps a 64-bit pixel value to int32.
int32_t w3Clamp(int64_t value);
// v / 100 x factor, computed in floating point and truncated, clamped.
int32_t w3Hundredths(int64_t v, double factor);
