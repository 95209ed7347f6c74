// The printing state that every operation works on: the page state of the
// current job, the list of open jobs and the current printer settings, with
// what can be asked of or done to them alone (the kept Windows error, the
// GDI job's device context, the print font's selection, the pixel margins
// and the page breaks of a drawn job).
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

// Setup states of the current settings.
enum W3SetupState : int32_t {
  W3_SETUP_DIALOG = 0,       // chosen in a dialog
  W3_SETUP_PROVISIONAL = 1,  // the next OPEN_PRINTER starts again from the default
  W3_SETUP_SET = 2,          // SET_PRINTER, SET_SETTINGS, the preferred printer
  W3_SETUP_USED = 3,         // provisional, used by a job
};

// The current settings: a wide DEVNAMES and a DEVMODEW in movable global
// blocks (0: none).
struct W3Settings {
  win::HGLOBAL devNames = 0;
  win::HGLOBAL devMode = 0;
  int32_t setupState = W3_SETUP_PROVISIONAL;
};
W3Settings& w3Settings();

// Drops the current pair (freed unless an open job still uses it).
void w3DropSettings();
// Makes `devNames` / `devMode` the current pair, freeing the old blocks that
// differ (unless an open job uses them).
void w3ReplaceSettings(win::HGLOBAL devNames, win::HGLOBAL devMode);
// A dialog's pair becomes the current one when the dialog gave both (the old
// blocks are freed when the dialog replaced them).
void w3AdoptDialogSettings(win::HGLOBAL devNames, win::HGLOBAL devMode);

// True when the current job draws (a GDI job).
bool w3IsGdiJob();
// The current GDI job's device context, 0 when none.
win::HDC w3CurrentJobDc();

// Keeps the Windows error of a failed call for GET_SPOOL_ERR (in the
// current page state, so each job keeps its own).
void w3KeepWindowsError(uint32_t error);
// GET_SPOOL_ERR: the last Windows error kept.
int32_t w3KeptWindowsError();

// Selects back the font the print font replaced; the library's own print
// font is deleted once no job keeps it.
void w3ReleasePrintFont();
// Deselects the print font from a measuring DC before it is deleted.
void w3DeselectPrintFont(win::HDC dc);

// CLEAR_PAGE_COLUMNS; also whenever the printer or its settings change.
void w3ClearPageColumns();

// The pixel margins of the kept PrintMargins on `dc`.
void w3ComputeMargins(win::HDC dc);

// Page handling of the current GDI job: the page break taken before text
// (and before shapes and bitmaps with ECN_2305) when the position is below
// the last line; the position at the top of a new page (page size and
// margins read again); the page's StartPage just before its first drawing;
// and marking the page and the job as printed on.
void w3PageBreak();
void w3NewPagePosition();
void w3BeginDrawing();
void w3MarkOutput();

// SET_PRINTER is about to reset the current job's DC to new settings ...
void w3JobSettingsChanging();
// ... and has: the next drawing begins a page of the new size, and the job
// keeps the new pair.
void w3JobSettingsChanged();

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
