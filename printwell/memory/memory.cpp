/*
 * Wraps calloc, malloc, realloc and free with a header in front of each block whose layout depends
 * on debugging modes read once from the environment on first use. The last bytes of the header
 * hold the block's size and its own mode flags, so free and realloc rebuild the layout from the
 * block rather than from the current settings. Under the process lock, description mode keeps live
 * blocks in a list sorted by address and can log each operation to a file, bounds mode records
 * each block in a table and checks every mark at each operation, and class accounting adds and
 * subtracts sizes in per-class counters.
 */
#include "printwell/memory/memory.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "printwell/memory/w32thrd.h"

namespace {

// Larger requests are refused up front, so a size always fits the int32 written into the header.
constexpr size_t kMaxBlock = 0x7FFFFF00;  // sizes are kept as int32
// The bounds table grows by this many entries at a time.
constexpr uint32_t kBoundsStep = 4000;
constexpr char kFrontMark[] = "abab";
constexpr char kBackMark[] = "yz";

// Bits of the "Test Allocated Memory Bounds" value.
constexpr uint32_t kBoundsFront = 1;
constexpr uint32_t kBoundsBack = 2;
constexpr uint32_t kBoundsStop = 4;
constexpr uint32_t kBoundsNewReport = 8;

// Description record of a live block (description mode); the live records
// form one list in ascending address order.
struct DescRecord {
  int16_t classFlag;  // bits 4-11 of the memory class were set
  int32_t size;
  DescRecord* next;
  const char* file;
  int32_t line;
  const char* description;
  void* user;  // the usable bytes, for the list dump
};

// Where the parts of a block's header stand. The usable area starts 8-byte
// aligned: "abab" takes an 8-byte slot and the header is rounded up to 8.
struct Layout {
  bool desc;
  bool accounting;
  bool front;
  bool back;
  size_t descOffset;
  size_t header;
};

// Example: front marks and accounting without descriptions give 8 for the mark slot, then 4 + 4 +
// 2 for 18, rounded to a 24-byte header; with every mode off the 6 tail bytes round up to 8.
Layout LayoutFor(uint16_t flags) {
  Layout layout{};
  layout.desc = (flags & M_SET_DESC_MODE) != 0;
  layout.accounting = (flags & M_SET_CLASS_ACCOUNTING) != 0;
  layout.front = (flags & M_SET_FRONT_MARKS) != 0;
  layout.back = (flags & M_SET_BACK_MARKS) != 0;
  size_t offset = layout.front ? 8 : 0;
  layout.descOffset = offset;
  if (layout.desc) offset += sizeof(DescRecord);
  offset += (layout.accounting ? 4 : 0) + 4 + 2;  // class, size, flags
  // Rounding keeps the usable area 8-aligned; the tail is addressed from the usable area
  // backwards, so any padding lies between the record and the tail.
  layout.header = (offset + 7) & ~size_t{7};
  return layout;
}

// The tail of the header, right before the usable bytes: [class] size flags.
uint16_t ReadFlags(const char* user) {
  uint16_t flags;
  // memcpy because these offsets need not be aligned for a direct read.
  memcpy(&flags, user - 2, 2);
  return flags;
}
int32_t ReadSize(const char* user) {
  int32_t size;
  memcpy(&size, user - 6, 4);
  return size;
}
int32_t ReadClass(const char* user) {
  int32_t memClass;
  memcpy(&memClass, user - 10, 4);
  return memClass & 0xFF;
}
void WriteTail(char* user, const Layout& layout, int32_t size, uint16_t flags, int32_t memClass) {
  // Without accounting the class slot is not part of the header, so nothing is written at user -
  // 10.
  if (layout.accounting) memcpy(user - 10, &memClass, 4);
  memcpy(user - 6, &size, 4);
  memcpy(user - 2, &flags, 2);
}

struct BoundsEntry {
  char* start;  // just after the front mark
  size_t size;  // the rest of the header and the usable bytes
  void* user;
  bool front;
  bool back;
};

struct State {
  std::atomic<uint32_t> settings{0};
  int descFd = -1;
  DescRecord* head = nullptr;
  // Indexed by ClassIndex, in bytes of usable area.
  size_t counters[M_CLASS_COUNT] = {};
  BoundsEntry* bounds = nullptr;
  uint32_t boundsCount = 0;
  uint32_t boundsCapacity = 0;
  char reportName[64] = {};
  std::atomic<M_OutOfMemoryFn> outOfMemory{nullptr};
};

State g_state;
pthread_once_t g_settingsOnce = PTHREAD_ONCE_INIT;

int EnvNumber(const char* name) {
  const char* value = getenv(name);
  return value ? atoi(value) : 0;
}

// fresh truncates for a new report, otherwise lines are appended; O_NOFOLLOW stops the open from
// following a symbolic link at that name.
int OpenReport(bool fresh) {
  int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (fresh ? O_TRUNC : O_APPEND);
  return open(g_state.reportName, flags, 0600);
}

void WriteReportHeader(uint32_t bounds) {
  int fd = OpenReport(true);
  if (fd < 0) return;
  time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  dprintf(fd, "Created %04d/%02d/%02d %02d:%02d:%02d\n", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
          local.tm_hour, local.tm_min, local.tm_sec);
  dprintf(fd, "Placing marks: Front? %c, Back? %c\n", (bounds & kBoundsFront) ? 'Y' : 'N',
          (bounds & kBoundsBack) ? 'Y' : 'N');
  if (bounds & kBoundsStop) dprintf(fd, "Crash immediately on bounds violation detection\n");
  close(fd);
}

void ReadSettings() {
  snprintf(g_state.reportName, sizeof g_state.reportName, "dbgmalloc_%d.log", static_cast<int>(getpid()));
  // Only the low 6 bits of A_MEM_DESC count: 0x4E gives 0x0E.
  uint32_t settings = static_cast<uint32_t>(EnvNumber("A_MEM_DESC")) & M_SET_DESC_MODE;
  if (EnvNumber("TRACE") > 0 || EnvNumber("A_DEBUG") > 0) settings |= M_SET_CLASS_ACCOUNTING;
  uint32_t bounds = M_read_bounds_setting();
  // The stop and new-report bits only matter when at least one kind of mark is asked for.
  if (bounds & (kBoundsFront | kBoundsBack)) {
    if (bounds & kBoundsFront) settings |= M_SET_FRONT_MARKS;
    if (bounds & kBoundsBack) settings |= M_SET_BACK_MARKS;
    if (bounds & kBoundsStop) settings |= M_SET_STOP_ON_VIOLATION;
    if (bounds & kBoundsNewReport) WriteReportHeader(bounds);
  }
  const char* descFile = getenv("A_MEM_DESC_FILE");
  if ((settings & M_SET_DESC_MODE) && descFile) {
    // A path the user names for the log: opened as given.
    g_state.descFd = open(descFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // Bit value 4, which lists live blocks after each operation, also writes a column header.
    if (g_state.descFd >= 0 && (settings & 4))
      dprintf(g_state.descFd, "address, bytes: file:line, `description'\n");
  }
  W32_process_lock();  // the lock is made with the allocator's first call
  // Settings are published last, after the log descriptor, the report and the lock exist.
  g_state.settings = settings;
}

uint32_t Settings() {
  // pthread_once runs ReadSettings exactly once even when threads allocate at the same time; later
  // calls only load the atomic.
  pthread_once(&g_settingsOnce, ReadSettings);
  return g_state.settings;
}

// Blocks made with every mode off touch no shared state, so they skip the lock.
bool NeedsLock(uint16_t flags) { return flags != 0; }

// Logging needs the log open and bit value 2 or 4 in the block's own flags.
bool Logging(uint16_t flags) { return g_state.descFd >= 0 && (flags & 6) != 0; }

// ---- bounds marks (all under the process lock) ----

void ReportLine(int& fd, const char* format, ...) __attribute__((format(printf, 2, 3)));
void ReportLine(int& fd, const char* format, ...) {
  // The report opens on the first line written, so a check that finds nothing opens no file.
  if (fd < 0) fd = OpenReport(false);
  if (fd < 0) return;
  va_list args;
  va_start(args, format);
  vdprintf(fd, format, args);
  va_end(args);
}

void CheckAllMarks(const char* callerText) {
  int fd = -1;
  for (uint32_t i = 0; i < g_state.boundsCount; ++i) {
    const BoundsEntry& entry = g_state.bounds[i];
    // start is just past "abab", so the two bytes before it are the mark's last "ab"; start + size
    // is where "yz" sits after the usable bytes.
    if (entry.front && memcmp(entry.start - 2, "ab", 2) != 0)
      ReportLine(fd, "%s: Block overwritten (at front), addr = %p\n", callerText, entry.user);
    if (entry.back && memcmp(entry.start + entry.size, kBackMark, 2) != 0)
      ReportLine(fd, "%s: Block overwritten (at end), addr = %p\n", callerText, entry.user);
  }
  if (fd >= 0) close(fd);
}

void Report(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Report(const char* format, ...) {
  int fd = OpenReport(false);
  if (fd < 0) return;
  va_list args;
  va_start(args, format);
  vdprintf(fd, format, args);
  va_end(args);
  close(fd);
}

void Register(char* start, size_t size, void* user, const Layout& layout) {
  if (g_state.boundsCount == g_state.boundsCapacity) {
    uint32_t capacity = g_state.boundsCapacity + kBoundsStep;
    auto* grown = static_cast<BoundsEntry*>(realloc(g_state.bounds, capacity * sizeof(BoundsEntry)));
    // If the table cannot grow, the block stays unregistered and goes unchecked, and its later
    // free or realloc reports it as unallocated.
    if (!grown) {
      Report("Not enough memory for %u entries\n", capacity);
      return;
    }
    g_state.bounds = grown;
    g_state.boundsCapacity = capacity;
  }
  g_state.bounds[g_state.boundsCount++] = BoundsEntry{start, size, user, layout.front, layout.back};
}

// False (and a report) when the block was never registered.
bool Unregister(void* user) {
  for (uint32_t i = 0; i < g_state.boundsCount; ++i) {
    if (g_state.bounds[i].user == user) {
      // The last entry fills the hole, so the table's order is not kept.
      g_state.bounds[i] = g_state.bounds[--g_state.boundsCount];
      return true;
    }
  }
  Report("Free or realloc of unallocated area, addr = %p\n", user);
  return false;
}

void PlaceMarks(char* block, char* user, size_t size, const Layout& layout) {
  if (layout.back) memcpy(user + size, kBackMark, 2);
  if (layout.front) memcpy(block, kFrontMark, 4);
  char* start = block + (layout.front ? 4 : 0);
  // Example: a 24-byte header with front marks and size 100 gives start = block + 4 and a
  // registered size of 20 + 100 = 120, so start + size lands on "yz".
  Register(start, static_cast<size_t>(user - start) + size, user, layout);
}

// ---- description records (all under the process lock) ----

DescRecord* RecordOf(char* user, const Layout& layout) {
  return reinterpret_cast<DescRecord*>(user - layout.header + layout.descOffset);
}

void LinkRecord(DescRecord* record) {
  // Walks to the first record at a higher address, keeping ascending address order; each link
  // costs a walk over the live list.
  DescRecord** link = &g_state.head;
  while (*link && *link < record) link = &(*link)->next;
  record->next = *link;
  *link = record;
}

void UnlinkRecord(DescRecord* record) {
  // A record that is not found leaves the list as it was.
  for (DescRecord** link = &g_state.head; *link; link = &(*link)->next) {
    if (*link == record) {
      *link = record->next;
      return;
    }
  }
}

void DumpList() {
  int fd = g_state.descFd;
  if (fd < 0) return;
  size_t total = 0;
  long records = 0;
  for (DescRecord* record = g_state.head; record; record = record->next) {
    dprintf(fd, "%p, %zu: %s:%ld, `%s'\n", record->user, static_cast<size_t>(record->size), record->file,
            static_cast<long>(record->line), record->description ? record->description : "no description available");
    total += static_cast<size_t>(record->size);
    ++records;
  }
  dprintf(fd, "usable memory allocated: %zu bytes\n", total);
  // Overhead counts only the records, not the marks or the rest of the header.
  dprintf(fd, "memory description overhead: %ld bytes\n", records * static_cast<long>(sizeof(DescRecord)));
}

// The caller's format text, or the operation's plain name.
struct CallerText {
  char text[512];
  // va_copy lets one call format the caller's arguments more than once, for the bounds report and
  // again for the log line.
  CallerText(const char* format, va_list args, const char* plain) {
    if (format) {
      va_list copy;
      va_copy(copy, args);
      vsnprintf(text, sizeof text, format, copy);
      va_end(copy);
    } else {
      snprintf(text, sizeof text, "%s", plain);
    }
  }
};

// " (text) " when the caller gave a format, else " ".
void WriteOptionalText(int fd, const char* format, const CallerText& text) {
  if (format) dprintf(fd, "(%s) ", text.text);
}

// With bit value 4 each operation's entry starts after a blank line, setting it apart from the
// previous dump.
const char* LeadingNewline(uint16_t flags) { return (flags & 4) ? "\n" : ""; }

class LockIf {
 public:
  // The process lock is released on every return path by the destructor.
  explicit LockIf(bool take) : _taken(take) {
    if (_taken) W32_lock(W32_process_lock());
  }
  ~LockIf() {
    if (_taken) W32_unlock(W32_process_lock());
  }
  LockIf(const LockIf&) = delete;
  LockIf& operator=(const LockIf&) = delete;

 private:
  bool _taken;
};

// The low 4 bits pick the counter and anything above 5 shares the last one: M_CLASS_QUERY 3 counts
// in slot 3, class 12 in slot 5; M_NO_ZERO lies above these bits.
int ClassIndex(int32_t memClass) {
  int index = memClass & 0xF;
  return index > 5 ? 5 : index;
}

void FinalDump() __attribute__((destructor));
// Runs as the library unloads or the process exits, listing every block still live when bit value
// 4 is set.
void FinalDump() {
  if (g_state.descFd < 0 || !(g_state.settings & 4)) return;
  LockIf guard(true);
  dprintf(g_state.descFd, "\nfinal memory dump:\n");
  DumpList();
}

}  // namespace

void* M_allocv(size_t size, int32_t memClass, const char* file, long line, const char* description,
               const char* format, va_list args) {
  // Only the layout bits go into the block's flags; the stop bit is left out.
  uint16_t flags = static_cast<uint16_t>(Settings() & (M_SET_DESC_MODE | M_SET_CLASS_ACCOUNTING | M_SET_FRONT_MARKS |
                                                         M_SET_BACK_MARKS));
  if (size > kMaxBlock) return nullptr;
  Layout layout = LayoutFor(flags);
  size_t total = layout.header + size + (layout.back ? 2 : 0);
  // Header and marks are written over the fill either way; only the usable bytes depend on
  // M_NO_ZERO.
  char* block = static_cast<char*>((memClass & M_NO_ZERO) ? malloc(total) : calloc(1, total));
  if (!block) {
    // The call-back gets the usable size asked for, not the total with header and marks.
    if (M_OutOfMemoryFn callback = g_state.outOfMemory.load()) callback(size);
    return nullptr;
  }
  char* user = block + layout.header;
  LockIf guard(NeedsLock(flags));
  if (layout.front || layout.back) {
    CallerText text(format, args, "malloc");
    // Every live block's marks are checked before the new block's marks are placed and registered.
    CheckAllMarks(text.text);
    PlaceMarks(block, user, size, layout);
  }
  if (layout.desc) {
    DescRecord* record = RecordOf(user, layout);
    // Records whether any of bits 4 to 11 were set; the class itself is kept only in the tail.
    record->classFlag = (memClass & 0xFF0) ? 1 : 0;
    record->size = static_cast<int32_t>(size);
    record->file = file ? file : "Unknown file";
    record->line = static_cast<int32_t>(line);
    record->description = description ? description : "NULL DESCRIPTION";
    record->user = user;
    LinkRecord(record);
    if (Logging(flags)) {
      int fd = g_state.descFd;
      CallerText text(format, args, "");
      dprintf(fd, "%sM_alloc(%zu) ", LeadingNewline(flags), size);
      WriteOptionalText(fd, format, text);
      dprintf(fd, "@ %s:%ld = %p `%s'\n", record->file, line, static_cast<void*>(user), record->description);
      if (flags & 4) DumpList();
    }
  }
  if (layout.accounting) g_state.counters[ClassIndex(memClass)] += size;
  WriteTail(user, layout, static_cast<int32_t>(size), flags, memClass & 0xFF);
  return user;
}

void* M_alloc(size_t size, int32_t memClass, const char* file, long line, const char* description,
              const char* format, ...) {
  va_list args;
  va_start(args, format);
  void* block = M_allocv(size, memClass, file, line, description, format, args);
  va_end(args);
  return block;
}

int M_freev(void* block, const char* file, long line, const char* format, va_list args) {
  if (!block) return 0;
  char* user = static_cast<char*>(block);
  // The block's own flags decide the layout, so a block made before M_set_settings still frees
  // with the header it was made with.
  uint16_t flags = ReadFlags(user);
  Layout layout = LayoutFor(flags);
  LockIf guard(NeedsLock(flags));
  if (layout.accounting) g_state.counters[ClassIndex(ReadClass(user))] -= static_cast<size_t>(ReadSize(user));
  if (layout.desc) {
    DescRecord* record = RecordOf(user, layout);
    UnlinkRecord(record);
    if (Logging(flags)) {
      int fd = g_state.descFd;
      CallerText text(format, args, "");
      dprintf(fd, "%sM_free(%p) ", LeadingNewline(flags), block);
      WriteOptionalText(fd, format, text);
      dprintf(fd, "@ %s:%ld `%s'\n", file ? file : "Unknown file", line, record->description);
      if (flags & 4) DumpList();
    }
  }
  // The freed block's own marks are checked once more before it leaves the table.
  if (layout.front || layout.back) {
    CallerText text(format, args, "free");
    CheckAllMarks(text.text);
    Unregister(block);
  }
  // The heap block starts at the header, not at the usable bytes the caller holds.
  free(user - layout.header);
  return 1;
}

int M_free(void* block, const char* file, long line, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int result = M_freev(block, file, line, format, args);
  va_end(args);
  return result;
}

void* M_realloc(void* block, size_t size, const char* file, long line, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // A null block behaves as a new general-class allocation with no description.
  if (!block) {
    void* fresh = M_allocv(size, M_CLASS_GENERAL, file, line, nullptr, format, args);
    va_end(args);
    return fresh;
  }
  if (size > kMaxBlock) {
    va_end(args);
    return nullptr;
  }
  char* user = static_cast<char*>(block);
  uint16_t flags = ReadFlags(user);
  Layout layout = LayoutFor(flags);
  LockIf guard(NeedsLock(flags));
  size_t oldSize = static_cast<size_t>(ReadSize(user));
  int32_t memClass = layout.accounting ? ReadClass(user) : 0;
  const char* description = nullptr;
  if (layout.desc) {
    DescRecord* record = RecordOf(user, layout);
    // The record is taken out of the list before realloc may move it, so the list never points
    // into released memory; the description is kept for the log line.
    description = record->description;
    UnlinkRecord(record);
  }
  if (layout.front || layout.back) {
    CallerText text(format, args, "realloc");
    CheckAllMarks(text.text);
    Unregister(block);
  }
  char* oldBlock = user - layout.header;
  // realloc copies the header along with the data, so the record's class flag and description
  // travel with the block.
  char* newBlock = static_cast<char*>(realloc(oldBlock, layout.header + size + (layout.back ? 2 : 0)));
  if (!newBlock) {
    // The old block stands as it was: put it back where it was known.
    if (layout.desc) LinkRecord(RecordOf(user, layout));
    if (layout.front || layout.back) Register(oldBlock + (layout.front ? 4 : 0),
                                              layout.header - (layout.front ? 4 : 0) + oldSize, user, layout);
    if (M_OutOfMemoryFn callback = g_state.outOfMemory.load()) callback(size);
    va_end(args);
    return nullptr;
  }
  char* newUser = newBlock + layout.header;
  // Grown bytes are zeroed even for blocks made with M_NO_ZERO, since the tail does not keep that
  // bit.
  if (size > oldSize) memset(newUser + oldSize, 0, size - oldSize);
  if (layout.accounting) {
    g_state.counters[ClassIndex(memClass)] -= oldSize;
    g_state.counters[ClassIndex(memClass)] += size;
  }
  // Without accounting memClass stays 0 and WriteTail skips the class slot.
  WriteTail(newUser, layout, static_cast<int32_t>(size), flags, memClass);
  if (layout.front || layout.back) {
    // The front mark was copied with the header, so its loss means the copy did not carry the old
    // bytes.
    if (layout.front && memcmp(newBlock, "ab", 2) != 0) Report("Realloc did not preserve contents\n");
    PlaceMarks(newBlock, newUser, size, layout);
  }
  if (layout.desc) {
    // Size, file, line and address are refreshed; the class flag and description are the copied
    // ones.
    DescRecord* record = RecordOf(newUser, layout);
    record->size = static_cast<int32_t>(size);
    record->file = file ? file : "Unknown file";
    record->line = static_cast<int32_t>(line);
    record->user = newUser;
    LinkRecord(record);
    if (Logging(flags)) {
      int fd = g_state.descFd;
      CallerText text(format, args, "");
      dprintf(fd, "%sM_realloc(%p, %zu) ", LeadingNewline(flags), block, size);
      WriteOptionalText(fd, format, text);
      dprintf(fd, "@ %s:%ld = %p `%s'\n", record->file, line, static_cast<void*>(newUser), description);
      if (flags & 4) {
        DumpList();
        dprintf(fd, "=====\n");
      }
    }
  }
  va_end(args);
  return newUser;
}

char* Astrdup(const char* text, const char* file, long line) {
  if (!text) return nullptr;
  size_t length = strlen(text) + 1;
  // No zero fill is needed because the copy overwrites every byte, terminator included.
  auto* copy = static_cast<char*>(M_alloc(length, M_NO_ZERO, file, line, "duplicate string", "Astrdup(string)"));
  if (copy) memcpy(copy, text, length);
  return copy;
}

uint32_t M_get_settings() { return Settings(); }

void M_set_settings(uint32_t settings) {
  Settings();
  LockIf guard(true);
  // The mask drops unknown bits; only new blocks take the new layout.
  g_state.settings = settings & (M_SET_DESC_MODE | M_SET_CLASS_ACCOUNTING | M_SET_FRONT_MARKS | M_SET_BACK_MARKS |
                                 M_SET_STOP_ON_VIOLATION);
}

void M_query_memory(size_t counters[M_CLASS_COUNT]) {
  Settings();
  LockIf guard(true);
  for (int i = 0; i < M_CLASS_COUNT; ++i) counters[i] = g_state.counters[i];
  // The counters go to the log only when description mode opened one.
  if (g_state.descFd >= 0)
    dprintf(g_state.descFd, "Query memory: %zu, %zu, %zu, %zu, %zu\n", counters[0], counters[1], counters[2],
            counters[3], counters[4]);
}

void M_set_out_of_memory(M_OutOfMemoryFn callback) {
  g_state.outOfMemory.store(callback);
}

// Reads the flags from the block's tail, so it gives the layout the block was made with.
size_t M_header_size(const void* block) { return LayoutFor(ReadFlags(static_cast<const char*>(block))).header; }
