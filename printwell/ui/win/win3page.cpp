// The current page state, the job list ("job list" of "Job item"s in the
// allocator's log) and the current settings pair, and what works on them
// alone.
#include "printwell/ui/win/win3page.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "platform/gdi/gdi.h"
#include "printwell/memory/list.h"
#include "printwell/memory/memory.h"
#include "printwell/printwell.h"

namespace {

// A job list entry: the job's own copy of the page state. It is built with placement new in an
// M_ALLOC block, so FreeJobItem runs the destructor (releasing the copy's vectors and shared GDI
// objects) before M_FREE.
struct JobItem {
  W3PageState state;
};

W3PageState g_page;
List* g_jobs = nullptr;
W3Settings g_settings;

// The list's owning callback, also used when linking a new item fails.
void FreeJobItem(void* element) {
  auto* item = static_cast<JobItem*>(element);
  item->~JobItem();
  M_FREE(item);
}

JobItem* ItemOf(const ListNode* node) { return static_cast<JobItem*>(node->element); }

// Linear search that returns the first entry with that job number.
ListNode* FindNode(int32_t job) {
  for (ListNode* node = L_first(g_jobs); node; node = L_next(node))
    if (ItemOf(node)->state.job == job) return node;
  return nullptr;
}

// A null block is never counted as used.
bool PairUsed(const W3PageState& state, win::HGLOBAL block) {
  return block && (state.devNames == block || state.devMode == block);
}

// Frees a block of a settings pair unless the current settings or another
// open job still keep it.
void FreeSettingsBlock(win::HGLOBAL block) {
  if (!block) return;
  if (g_settings.devNames == block || g_settings.devMode == block) return;
  if (w3SettingsBlockInUse(block)) return;
  win::GlobalFree(block);
}

// Frees a block of the current pair unless an open job still prints with it.
void FreeUnlessAJobKeeps(win::HGLOBAL block) {
  // Unlike FreeSettingsBlock it does not look at g_settings, since it is called for the current
  // pair itself.
  if (block && !w3SettingsBlockInUse(block)) win::GlobalFree(block);
}

}  // namespace

W3GdiObject::~W3GdiObject() {
  if (_object) win::DeleteObject(_object);
}

W3SharedObject w3Share(win::HGDIOBJ object) { return object ? std::make_shared<W3GdiObject>(object) : nullptr; }

W3PageState& w3Page() { return g_page; }

W3Settings& w3Settings() { return g_settings; }

void w3DropSettings() {
  FreeUnlessAJobKeeps(g_settings.devNames);
  FreeUnlessAJobKeeps(g_settings.devMode);
  // The handles are cleared even when a job keeps a block, because that job's copy still holds it.
  g_settings.devNames = g_settings.devMode = 0;
}

void w3ReplaceSettings(win::HGLOBAL devNames, win::HGLOBAL devMode) {
  // Each block is compared on its own: replacing (A, B) with (A, C) leaves A alone and frees B
  // only if no open job uses it.
  if (g_settings.devNames != devNames) FreeUnlessAJobKeeps(g_settings.devNames);
  if (g_settings.devMode != devMode) FreeUnlessAJobKeeps(g_settings.devMode);
  g_settings.devNames = devNames;
  g_settings.devMode = devMode;
}

void w3AdoptDialogSettings(win::HGLOBAL devNames, win::HGLOBAL devMode) {
  // With either block 0 the current pair stays as it was.
  if (devNames && devMode) w3ReplaceSettings(devNames, devMode);
}

int32_t w3OpenJobCount() { return g_jobs ? g_jobs->count : 0; }

std::vector<int32_t> w3OpenJobs() {
  std::vector<int32_t> jobs;
  for (ListNode* node = L_first(g_jobs); node; node = L_next(node)) jobs.push_back(ItemOf(node)->state.job);
  return jobs;
}

bool w3AddJob() {
  // The list is created on first use and lives until w3FreeJobList.
  if (!g_jobs) {
    ListDesc desc{"job list", L_OWNS_CALLBACK, FreeJobItem};
    g_jobs = L_new(&desc, __FILE__, __LINE__, nullptr);
    if (!g_jobs) return false;
  }
  void* block = M_ALLOC(sizeof(JobItem), M_CLASS_GENERAL, "Job item");
  if (!block) return false;
  // The entry copies the whole current page state, so the shared font, brush and pen each gain a
  // holder.
  auto* item = new (block) JobItem{g_page};
  if (!L_link(item, g_jobs, nullptr, __FILE__, __LINE__, nullptr)) {
    FreeJobItem(item);
    return false;
  }
  return true;
}

bool w3MakeJobCurrent(int32_t job) {
  ListNode* node = FindNode(job);
  if (!node) return false;
  // The outgoing page state is overwritten, not saved, so its job's copy is only as recent as the
  // last w3RefreshJobCopy. The DC is also exported through w_hZelSpoolerDC.
  g_page = ItemOf(node)->state;
  w_hZelSpoolerDC = g_page.dc;
  return true;
}

bool w3TakeJob(int32_t job) {
  if (job == 0) return false;
  // When the job is already current and still listed, g_page is kept as it is rather than reloaded
  // from the copy.
  if (g_page.job == job && FindNode(job)) return true;
  return w3MakeJobCurrent(job);
}

void w3RefreshJobCopy() {
  if (!g_page.job) return;
  if (ListNode* node = FindNode(g_page.job)) {
    W3PageState& copy = ItemOf(node)->state;
    win::HGLOBAL oldNames = copy.devNames, oldMode = copy.devMode;
    // The assignment drops the old copy's holds on shared GDI objects. The settings handles are
    // not shared pointers, so blocks the copy no longer names are freed by hand below.
    copy = g_page;
    // The job took other settings: its old pair goes unless kept elsewhere.
    if (oldNames != copy.devNames) FreeSettingsBlock(oldNames);
    if (oldMode != copy.devMode) FreeSettingsBlock(oldMode);
  }
}

void w3RemoveCurrentJob() {
  ListNode* node = FindNode(g_page.job);
  if (!node) {
    g_page.job = 0;
    return;
  }
  // The successor is taken before the unlink: the next entry, or the previous one when the removed
  // entry was the tail.
  ListNode* next = L_next(node) ? L_next(node) : L_previous(node);
  win::HGLOBAL names = ItemOf(node)->state.devNames, mode = ItemOf(node)->state.devMode;
  bool last = g_jobs->count == 1;
  L_unlink(node, __FILE__, __LINE__, nullptr);
  if (last) {
    // Its settings become the current ones.
    if (names && mode) w3ReplaceSettings(names, mode);
    g_page.job = 0;
    return;
  }
  // Clearing the job and its pair first means the current page no longer counts as a holder in
  // w3SettingsBlockInUse. Only g_settings or another open job then keeps the blocks alive.
  g_page.job = 0;
  g_page.devNames = g_page.devMode = 0;
  FreeSettingsBlock(names);
  FreeSettingsBlock(mode);
  // The chosen job's copy then replaces the whole current page state.
  w3MakeJobCurrent(ItemOf(next)->state.job);
}

bool w3SettingsBlockInUse(win::HGLOBAL block) {
  if (!block) return false;
  // The current page counts as a holder only while a job is current.
  if (g_page.job && PairUsed(g_page, block)) return true;
  for (ListNode* node = L_first(g_jobs); node; node = L_next(node))
    if (PairUsed(ItemOf(node)->state, block)) return true;
  return false;
}

int32_t w3Clamp(int64_t value) {
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

int32_t w3Hundredths(int64_t v, double factor) {
  // Example: v 150 with factor 600 (hundredths of an inch at 600 dpi) gives 900. trunc rounds
  // toward zero, so -250 with factor 0.5 gives -1.
  double value = std::trunc(static_cast<double>(v) / 100.0 * factor);
  if (!(value < 2147483647.0)) return INT32_MAX;  // also NaN
  if (value < -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(value);
}

void w3FreeJobList() {
  if (g_jobs) L_free(g_jobs, __FILE__, __LINE__, nullptr);
  g_jobs = nullptr;
}

// A direct job, or one without a DC, does not draw.
bool w3IsGdiJob() { return g_page.job != 0 && !g_page.direct && g_page.dc != 0; }

win::HDC w3CurrentJobDc() { return w3IsGdiJob() ? g_page.dc : 0; }

void w3KeepWindowsError(uint32_t error) {
  // The error is copied to the job's entry at once, so SET_JOB brings back each job's own error.
  g_page.keptError = static_cast<int32_t>(error);
  w3RefreshJobCopy();
}

int32_t w3KeptWindowsError() { return g_page.keptError; }

void w3ReleasePrintFont() {
  // The replaced font is selected back only when all three are known. Resetting ownFont drops only
  // this state's hold, and the font is deleted once no job copy holds it either.
  if (g_page.printFont && g_page.fontDc && g_page.replacedFont) win::SelectObject(g_page.fontDc, g_page.replacedFont);
  g_page.printFont = 0;
  g_page.ownFont.reset();
  g_page.fontDc = 0;
  g_page.replacedFont = 0;
}

void w3DeselectPrintFont(win::HDC dc) {
  if (g_page.fontDc == dc) w3ReleasePrintFont();
}

void w3ClearPageColumns() {
  g_page.pageColumns.clear();
  g_page.tallestColumnFont = 0;
  w3RefreshJobCopy();
}

void w3ComputeMargins(win::HDC dc) {
  W3PageState& page = g_page;
  const PrintMargins& m = page.margins;
  double x = 0, y = 0;
  // The units are in the low 16 bits. 1 scales by the character cell, 2 by pixels per inch, 3 by
  // pixels per centimetre (LOGPIXELS / 2.54), and 4 takes the values integer-divided by 100 as
  // pixels. Any other value zeroes the margins.
  switch (m.units & 0xFFFF) {
    case 1:
      x = page.cellWidth;
      y = page.cellHeight;
      break;
    case 2:
      x = win::GetDeviceCaps(dc, win::LOGPIXELSX);
      y = win::GetDeviceCaps(dc, win::LOGPIXELSY);
      break;
    case 3:
      x = win::GetDeviceCaps(dc, win::LOGPIXELSX) / 2.54;
      y = win::GetDeviceCaps(dc, win::LOGPIXELSY) / 2.54;
      break;
    case 4:
      break;
    default:
      page.top = page.left = page.bottom = page.right = 0;
      return;
  }
  if ((m.units & 0xFFFF) == 4) {
    page.top = m.top / 100;
    page.bottom = m.bottom / 100;
    page.left = m.left / 100;
    page.right = m.right / 100;
  } else {
    page.top = w3Hundredths(m.top, y);
    page.bottom = w3Hundredths(m.bottom, y);
    page.left = w3Hundredths(m.left, x);
    page.right = w3Hundredths(m.right, x);
  }
  int32_t offsetX = win::GetDeviceCaps(dc, win::PHYSICALOFFSETX);
  int32_t offsetY = win::GetDeviceCaps(dc, win::PHYSICALOFFSETY);
  // Margins are measured from the paper edge, but drawing coordinates start at the printable area,
  // so the physical offset is subtracted. A margin inside the unprintable edge becomes 0.
  page.top = std::max(0, w3Clamp(int64_t{page.top} - offsetY));
  page.left = std::max(0, w3Clamp(int64_t{page.left} - offsetX));
  // Bottom and right become distances from the printable area's far edge. Example: PHYSICALHEIGHT
  // 6600, VERTRES 6400, PHYSICALOFFSETY 100 and a bottom margin of 600 give 600 + 100 + 6400 -
  // 6600 = 500. A margin of 0 stays 0.
  if (page.bottom > 0)
    page.bottom = w3Clamp(int64_t{page.bottom} + offsetY + win::GetDeviceCaps(dc, win::VERTRES) -
                          win::GetDeviceCaps(dc, win::PHYSICALHEIGHT));
  if (page.right > 0)
    page.right = w3Clamp(int64_t{page.right} + offsetX + win::GetDeviceCaps(dc, win::HORZRES) -
                         win::GetDeviceCaps(dc, win::PHYSICALWIDTH));
}

void w3NewPagePosition() {
  W3PageState& page = g_page;
  if (!page.dc) return;
  // Size and margins are read again for each page, since the DC's settings may have changed.
  page.pageHeight = win::GetDeviceCaps(page.dc, win::VERTRES);
  page.pageWidth = win::GetDeviceCaps(page.dc, win::HORZRES);
  w3ComputeMargins(page.dc);
  page.y = page.top;
  page.x = page.left;
}

void w3PageBreak() {
  W3PageState& page = g_page;
  // There is no break while another line still fits. With pageHeight 6400, cellHeight 100 and
  // bottom 500, a y up to 5800 stays on the page and 5801 breaks. The sum is computed in 64 bits
  // so it cannot overflow.
  if (int64_t{page.y} <= int64_t{page.pageHeight} - page.cellHeight - page.bottom) return;
  // EndPage runs only for a started page. StartPage waits for w3BeginDrawing, so a break with
  // nothing drawn emits no page.
  if (page.pageStarted) win::EndPage(page.dc);
  page.pageStarted = false;
  w3NewPagePosition();
  page.pageHasOutput = false;
  w3RefreshJobCopy();
}

void w3BeginDrawing() {
  W3PageState& page = g_page;
  if (page.pageStarted) return;
  win::StartPage(page.dc);
  page.pageStarted = true;
}

void w3MarkOutput() {
  g_page.pageHasOutput = g_page.jobHasOutput = true;
  w3RefreshJobCopy();
}

// Nothing is refreshed here; w3JobSettingsChanged refreshes the job's copy afterwards.
void w3JobSettingsChanging() { g_page.pageHasOutput = false; }

void w3JobSettingsChanged() {
  W3PageState& page = g_page;
  if (w3IsGdiJob()) {
    // The page was ended: the next drawing begins a page of the new size.
    page.pageStarted = false;
    w3NewPagePosition();
  }
  if (page.job) {
    // The job takes the new current pair, and the refresh below frees its old blocks unless they
    // are kept elsewhere.
    page.devNames = g_settings.devNames;
    page.devMode = g_settings.devMode;
  }
  w3RefreshJobCopy();
}
