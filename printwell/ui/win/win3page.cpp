// The current page state and the job list ("job list" of "Job item"s in the
// allocator's log).
#include "printwell/ui/win/win3page.h"

#include <cmath>
#include <new>

#include "platform/gdi/gdi.h"
#include "printwell/memory/list.h"
#include "printwell/memory/memory.h"
#include "printwell/printwell.h"
#include "printwell/ui/win/win3printers.h"

namespace {

struct JobItem {
  W3PageState state;
};

W3PageState g_page;
List* g_jobs = nullptr;

void FreeJobItem(void* element) {
  auto* item = static_cast<JobItem*>(element);
  item->~JobItem();
  M_FREE(item);
}

JobItem* ItemOf(const ListNode* node) { return static_cast<JobItem*>(node->element); }

ListNode* FindNode(int32_t job) {
  for (ListNode* node = L_first(g_jobs); node; node = L_next(node))
    if (ItemOf(node)->state.job == job) return node;
  return nullptr;
}

bool PairUsed(const W3PageState& state, win::HGLOBAL block) {
  return block && (state.devNames == block || state.devMode == block);
}

// Frees a block of a settings pair unless the current settings or another
// open job still keep it.
void FreeSettingsBlock(win::HGLOBAL block) {
  if (!block) return;
  const W3Settings& current = w3Settings();
  if (current.devNames == block || current.devMode == block) return;
  if (w3SettingsBlockInUse(block)) return;
  win::GlobalFree(block);
}

}  // namespace

W3GdiObject::~W3GdiObject() {
  if (_object) win::DeleteObject(_object);
}

W3SharedObject w3Share(win::HGDIOBJ object) { return object ? std::make_shared<W3GdiObject>(object) : nullptr; }

W3PageState& w3Page() { return g_page; }

int32_t w3OpenJobCount() { return g_jobs ? g_jobs->count : 0; }

std::vector<int32_t> w3OpenJobs() {
  std::vector<int32_t> jobs;
  for (ListNode* node = L_first(g_jobs); node; node = L_next(node)) jobs.push_back(ItemOf(node)->state.job);
  return jobs;
}

bool w3AddJob() {
  if (!g_jobs) {
    ListDesc desc{"job list", L_OWNS_CALLBACK, FreeJobItem};
    g_jobs = L_new(&desc, __FILE__, __LINE__, nullptr);
    if (!g_jobs) return false;
  }
  void* block = M_ALLOC(sizeof(JobItem), M_CLASS_GENERAL, "Job item");
  if (!block) return false;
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
  g_page = ItemOf(node)->state;
  w_hZelSpoolerDC = g_page.dc;
  return true;
}

bool w3TakeJob(int32_t job) {
  if (job == 0) return false;
  if (g_page.job == job && FindNode(job)) return true;
  return w3MakeJobCurrent(job);
}

void w3RefreshJobCopy() {
  if (!g_page.job) return;
  if (ListNode* node = FindNode(g_page.job)) {
    W3PageState& copy = ItemOf(node)->state;
    win::HGLOBAL oldNames = copy.devNames, oldMode = copy.devMode;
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
  g_page.job = 0;
  g_page.devNames = g_page.devMode = 0;
  FreeSettingsBlock(names);
  FreeSettingsBlock(mode);
  w3MakeJobCurrent(ItemOf(next)->state.job);
}

bool w3SettingsBlockInUse(win::HGLOBAL block) {
  if (!block) return false;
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
  double value = std::trunc(static_cast<double>(v) / 100.0 * factor);
  if (!(value < 2147483647.0)) return INT32_MAX;  // also NaN
  if (value < -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(value);
}

void w3FreeJobList() {
  if (g_jobs) L_free(g_jobs, __FILE__, __LINE__, nullptr);
  g_jobs = nullptr;
}
