// GET_JOB_STATUS and SET_JOB_STATUS: a job's state in the spooler, and
// pausing, resuming, cancelling or restarting it.
#include <cstring>
#include <string>

#include "platform/spooler/winspool.h"
#include "printwell/memory/memory.h"
#include "printwell/printrecords.h"
#include "printwell/printwell.h"
#include "printwell/stdlib/strfcns.h"
#include "printwell/ui/win/win3jobs.h"
#include "printwell/ui/win/win3page.h"
#include "printwell/ui/win/win3printers.h"
#include "printwell/ui/win/win3text.h"
#include "printwell/ui/win/win3util.h"

namespace {

// Width of the device and status_text fields: TracedJobStatus passes kField - 1 to S_trim before
// the call and kField to S_pad after it.
constexpr int kField = 80;
constexpr int32_t kStatusDeleted = 0x100;  // JOB_STATUS_DELETED

// GetJobW level 1 of one job. 1, or -4 / -11 (error kept), or -1 when the
// current job is gone.
int32_t ReadJob(win::HANDLE32 printer, JobStatus& status, bool current) {
  win::DWORD needed = 0;
  win::DWORD job = static_cast<win::DWORD>(status.job);
  // The first GetJobW only sizes the buffer. With no buffer it is expected to fail with
  // ERROR_INSUFFICIENT_BUFFER and set `needed`, and any other failure ends the read before
  // anything is allocated.
  if (!win::GetJobW(printer, job, 1, nullptr, 0, &needed) && win::GetLastError() != win::ERROR_INSUFFICIENT_BUFFER) {
    win::DWORD error = win::GetLastError();
    // ERROR_INVALID_PARAMETER counts as the job being gone only for the current job. The record is
    // then filled as a deleted job with zero counts and empty text, and w3Page().job is cleared.
    // For any other job it is kept as a Windows error, like other failures.
    if (error == win::ERROR_INVALID_PARAMETER && current) {
      // The spooler has finished with the job: it is gone, none is current.
      w3Page().job = 0;
      status.status = kStatusDeleted;
      status.position = status.total_pages = status.pages_printed = 0;
      status.status_text[0] = '\0';
      return PW_BAD_ARGUMENT;
    }
    w3KeepWindowsError(error);
    return PW_SYSTEM_CALL_FAILED;
  }
  void* buffer = M_ALLOC(needed, M_CLASS_QUERY, "job information");
  if (!buffer) return PW_NO_MEMORY;
  int32_t result = 1;
  if (!win::GetJobW(printer, job, 1, static_cast<win::BYTE*>(buffer), needed, &needed)) {
    w3KeepWindowsError(win::GetLastError());
    result = PW_SYSTEM_CALL_FAILED;
  } else {
    const auto* info = static_cast<const win::JOB_INFO_1W*>(buffer);
    // pStatus may be null, and status_text is then left as the caller passed it.
    if (info->pStatus) w3FieldFromWide(info->pStatus, status.status_text);
    status.status = static_cast<int32_t>(info->Status);
    status.position = static_cast<int32_t>(info->Position);
    status.total_pages = static_cast<int32_t>(info->TotalPages);
    status.pages_printed = static_cast<int32_t>(info->PagesPrinted);
  }
  M_FREE(buffer);
  return result;
}

// A job of 0 means the current one, and fails when none is current. SET refuses the current job
// itself (PW_JOB_OPEN) and accepts only status 1 to 4. The printer is opened by the wide name of
// `device` and is closed again after either branch.
int32_t JobStatusOp(JobStatus& status, bool set) {
  int32_t current = w3Page().job;
  if (status.job == 0) {
    if (!current) return PW_BAD_ARGUMENT;
    status.job = current;
  }
  if (set && status.job == current) return PW_JOB_OPEN;
  if (set && (status.status <= 0 || status.status > 4)) return PW_BAD_ARGUMENT;
  std::u16string name;
  if (!w3PrinterWideName(status.device, name)) return PW_PRINTER_NOT_FOUND;
  win::HANDLE32 printer = 0;
  if (!win::OpenPrinterW(name.c_str(), &printer, nullptr)) {
    w3KeepWindowsError(win::GetLastError());
    return PW_PRINTER_NOT_FOUND;
  }
  int32_t result;
  if (set) {
    // Status 1, 2 and 4 go to SetJobW as they are, and 3 is sent as JOB_CONTROL_DELETE.
    win::DWORD command = status.status == 3 ? win::JOB_CONTROL_DELETE : static_cast<win::DWORD>(status.status);
    if (win::SetJobW(printer, static_cast<win::DWORD>(status.job), 0, nullptr, command)) {
      result = 1;
    } else {
      w3KeepWindowsError(win::GetLastError());
      result = PW_SYSTEM_CALL_FAILED;
    }
  } else {
    result = ReadJob(printer, status, status.job == current);
  }
  win::ClosePrinter(printer);
  return result;
}

int32_t TracedJobStatus(JobStatus* status, bool set) {
  const char* name = SpoolerOpName(set ? PW_SET_JOB_STATUS : PW_GET_JOB_STATUS);
  S_trim(status->device, kField - 1);
  S_trim(status->status_text, kField - 1);
  SpoolTrace("%s passed device: <%s>\n status_text: <%s>\n", name, status->device, status->status_text);
  // The two traces bracket the operation, so the returning trace shows the fields as JobStatusOp
  // left them, before S_pad.
  int32_t result = JobStatusOp(*status, set);
  SpoolTrace("%s returning device: <%s>\n status_text: <%s>\n call_result: %d\n", name, status->device,
             status->status_text, result);
  S_pad(status->device, kField);
  S_pad(status->status_text, kField);
  return result;
}

}  // namespace

int32_t w3GetJobStatus(JobStatus* status) { return TracedJobStatus(status, false); }

int32_t w3SetJobStatus(JobStatus* status) { return TracedJobStatus(status, true); }
