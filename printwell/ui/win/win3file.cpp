// The print-file dispatch table: a COBOL runtime copies it and prints by
// writing to a print file named "SPOOLER" (a drawn job) or "SPOOLER-DIRECT"
// (a raw job). Each record is one line with its advance before or after it
// (lines, a new page, or a channel of the COBLPFORM form-control table).
// The entries work through w_spooler's job operations.
#include <strings.h>

#include <cstdint>
#include <cstring>

#include "printwell/memory/memory.h"
#include "printwell/printrecords.h"
#include "printwell/printwell.h"
#include "printwell/ui/win/win3callbacks.h"

namespace {

constexpr int kDispatchSlots = 56;
constexpr int kChannels = 12;
constexpr int32_t kNoAdvance = 0x7FFF;
constexpr int32_t kNewPage = 10000;

struct KeptJob {
  int32_t job = 0;
  int32_t direct = 0;
  int32_t status = 0;
};
KeptJob g_kept;

int32_t PrintFileKind(int32_t, int32_t* out) {
  f_errno = 0;
  if (out) *out = 3;
  return 1;
}

int32_t PrintFileNoOp() {
  f_errno = 0;
  return 1;
}

int32_t PrintFileUnsupported() {
  f_errno = 100;
  return 0;
}

int64_t PrintFileUnsupportedLong() {
  f_errno = 100;
  return -1;
}

// The channel lines of COBLPFORM: "l1:l2:...", each entry's leading digits
// (0 counts as 1, above 32767 as 32767), at most 12 entries, 1 for the rest.
void ReadChannels(PrintFileInfo& info) {
  const char* form = w3GetValueString("COBLPFORM");
  if (!form) return;  // unset: all 0, which a write takes as 1
  int channel = 0;
  const char* p = form;
  while (channel < kChannels && *p) {
    int32_t line = 0;
    while (*p >= '0' && *p <= '9') {
      line = line > 32767 ? 32768 : line * 10 + (*p - '0');
      ++p;
    }
    if (line > 32767) line = 32767;
    info.channel_line[channel++] = static_cast<int16_t>(line == 0 ? 1 : line);
    while (*p && *p != ':') ++p;
    if (*p == ':') ++p;
  }
  for (; channel < kChannels; ++channel) info.channel_line[channel] = 1;
}

PrintFileInfo* PrintFileOpen(const char* name, void*, void*, void*, void*, void*, void*, int32_t flags) {
  f_errno = 0;
  KeptJob kept = g_kept;
  g_kept = KeptJob{};  // forgotten whether or not it is used
  bool reuse = (flags & 1) && kept.job;
  int32_t job = kept.job;
  int32_t direct = kept.direct;
  if (!reuse) {
    direct = name && strcasecmp(name, "SPOOLER-DIRECT") == 0 ? 1 : 0;
    job = w_spooler(PW_OPEN_PRINTER, direct, 0, nullptr);
    if (job < 1) return nullptr;
  }
  auto* info = static_cast<PrintFileInfo*>(M_ALLOC(sizeof(PrintFileInfo), M_CLASS_PRINT_FILE, "win spool file info"));
  if (!info) {
    // The job just opened would stay open where nothing can reach it.
    if (!reuse) w_spooler(PW_CLOSE_PRINTER, job, 0, nullptr);
    f_errno = 14;
    return nullptr;
  }
  info->direct = direct;
  info->status = reuse ? kept.status : 0;
  info->job = job;
  info->line = 1;
  ReadChannels(*info);
  return info;
}

int32_t PrintFileClose(PrintFileInfo* info, int32_t keep) {
  f_errno = 0;
  if (!info) return 0;
  int32_t job = info->job;
  if (keep) {
    g_kept = KeptJob{info->job, info->direct, info->status};
    M_FREE(info);
    return 1;
  }
  M_FREE(info);
  return w_spooler(PW_CLOSE_PRINTER, job, 0, nullptr);
}

void Advance(const PrintFileInfo& info, int32_t lines) { w_spooler(PW_ADV_PRINTER, info.job, lines, nullptr); }

int32_t PrintFileWrite(PrintFileInfo* info, const char* text, int32_t length, int32_t advance) {
  f_errno = 0;
  if (!info || length < 0) {
    f_errno = 1;
    return 0;
  }
  info->status = 0;
  int64_t m = advance < 0 ? -int64_t{advance} : advance;
  int32_t before = 0;
  bool pageBefore = false;
  bool after = advance != kNoAdvance;
  if (advance == kNoAdvance) {
    after = false;
  } else if (m <= 9999) {
    info->line += static_cast<int32_t>(m);
    if (advance < 0) before = static_cast<int32_t>(m);
  } else if (m == kNewPage) {
    info->line = 1;
    pageBefore = advance < 0;
  } else if (m <= kNewPage + kChannels) {
    int32_t target = info->channel_line[m - kNewPage - 1];
    if (target <= 0) target = 1;
    if (info->line < target) {
      before = target - info->line;
    } else if (info->line > target) {
      pageBefore = true;
      before = target - 1;
    }
    info->line = target;
  } else {
    info->line = 1;
    pageBefore = true;
  }
  if (pageBefore) Advance(*info, kNewPage);
  if (before > 0) Advance(*info, before);
  if (length != 0 && w_spooler(PW_WRITE_PRINTER, info->job, length, const_cast<char*>(text)) < length) {
    f_errno = 1;
    return 0;
  }
  // After the text: the lines or new page of a positive advance; a channel or
  // any other advance only ends the line.
  if (after) Advance(*info, advance > 0 && m <= kNewPage ? advance : 0);
  return 1;
}

void* const g_printFileDispatch[kDispatchSlots] = {
    reinterpret_cast<void*>(&PrintFileKind),
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 1-10
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 11-20
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 21-30
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 31-40
    nullptr, nullptr, nullptr,                                                                // 41-43
    reinterpret_cast<void*>(&PrintFileNoOp),                                                  // 44
    reinterpret_cast<void*>(&PrintFileOpen),                                                  // 45
    reinterpret_cast<void*>(&PrintFileClose),                                                 // 46
    reinterpret_cast<void*>(&PrintFileUnsupported),                                           // 47
    reinterpret_cast<void*>(&PrintFileWrite),                                                 // 48
    reinterpret_cast<void*>(&PrintFileUnsupported),                                           // 49
    reinterpret_cast<void*>(&PrintFileUnsupported),                                           // 50
    reinterpret_cast<void*>(&PrintFileUnsupported),                                           // 51
    reinterpret_cast<void*>(&PrintFileUnsupported),                                           // 52
    reinterpret_cast<void*>(&PrintFileUnsupportedLong),                                       // 53
    nullptr, nullptr,                                                                         // 54-55
};

}  // namespace

int32_t GetDispatchTable(void* destination) {
  if (!destination) return 1;
  memcpy(destination, g_printFileDispatch, sizeof g_printFileDispatch);
  return 0;
}
